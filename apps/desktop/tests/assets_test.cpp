/*
 * Checks the program's table of drawings: listing by prefix, loading by exact name, and the
 * content of each file. The names written here are the expected table, so adding, removing or
 * reordering a drawing means changing them too. The last test walks whatever the table lists and
 * has Qt's SVG renderer parse it.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QSvgRenderer>

#include "shell/assets.hpp"

namespace veilcaster {
namespace {

const std::vector<std::string_view> kIcons = {
    "icons/monitor.svg", "icons/window.svg",  "icons/camera.svg", "icons/shield.svg",   "icons/shield-off.svg",
    "icons/eye-off.svg", "icons/refresh.svg", "icons/video.svg",  "icons/keyboard.svg", "icons/sparkles.svg",
    "icons/check.svg",   "icons/alert.svg",   "icons/power.svg"};

TEST(Assets, ListsByPrefixInTableOrder) {
  std::vector<std::string_view> all = kIcons;
  // The brand mark comes after the icons in the table, so it is appended, not put in front.
  all.push_back("brand/mark.svg");
  EXPECT_EQ(Assets::list(""), all);
  EXPECT_EQ(Assets::list("icons/"), kIcons);
  EXPECT_EQ(Assets::list("brand/"), std::vector<std::string_view>{"brand/mark.svg"});
  // The prefix is compared as plain text and need not end at a folder: icons/s picks three names.
  EXPECT_EQ(Assets::list("icons/s"),
            (std::vector<std::string_view>{"icons/shield.svg", "icons/shield-off.svg", "icons/sparkles.svg"}));
  EXPECT_TRUE(Assets::list("fonts/").empty());
  EXPECT_TRUE(Assets::list("Icons/").empty());
}

TEST(Assets, LoadsOnlyTheExactName) {
  const auto video = Assets::load("icons/video.svg");
  ASSERT_TRUE(video);
  EXPECT_NE(video->find("<svg"), std::string_view::npos);
  EXPECT_NE(*video, *Assets::load("icons/camera.svg"));
  EXPECT_EQ(Assets::load("icons/Video.svg"), std::nullopt);
  EXPECT_EQ(Assets::load("icons/video"), std::nullopt);
  EXPECT_EQ(Assets::load(""), std::nullopt);
}

// Every icon is a stroked line drawing in the current colour on a 24 x 24 box, so the element
// showing it chooses the colour; the brand mark has its own box. Each one must render.
TEST(Assets, EveryFileIsAValidDrawingOfItsKind) {
  for (const auto name : Assets::list("")) {
    const auto bytes = *Assets::load(name);
    QSvgRenderer renderer(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    EXPECT_TRUE(renderer.isValid()) << name;
    if (name.starts_with("icons/")) {
      EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 24, 24)) << name;
      for (const auto attribute : {R"(fill="none")", R"(stroke="currentColor")", R"(stroke-width="1.8")",
                                   R"(stroke-linecap="round")", R"(stroke-linejoin="round")"}) {
        // Searches the file's text, so one occurrence anywhere satisfies the check; it does not
        // look at single shapes.
        EXPECT_NE(bytes.find(attribute), std::string_view::npos) << name << " " << attribute;
      }
    } else {
      EXPECT_EQ(renderer.viewBoxF(), QRectF(240, 150, 680, 680));
      EXPECT_NE(bytes.find("Gradient"), std::string_view::npos);
    }
  }
}

}  // namespace
}  // namespace veilcaster
