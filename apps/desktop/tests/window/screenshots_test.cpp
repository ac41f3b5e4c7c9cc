// The whole window in the languages of other scripts: every script has a font, and pictures of
// the window with the settings panel at its top and at its end are written for a person to look
// at (build/screenshots/<language>-top.png and -end.png).
#include <gtest/gtest.h>

#include <set>

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QRect>

#include "window/window_fixture.hpp"

#ifndef VEILCASTER_SCREENSHOT_DIR
#error "the build names the folder for the pictures"
#endif

namespace veilcaster::view {
namespace {

using window_testing::MainWindowFixture;

TEST(WindowFonts, EveryScriptOfTheLanguagePickerHasAFont) {
  for (const auto system :
       {QFontDatabase::Latin, QFontDatabase::Arabic, QFontDatabase::Devanagari, QFontDatabase::Japanese,
        QFontDatabase::SimplifiedChinese, QFontDatabase::TraditionalChinese}) {
    EXPECT_FALSE(QFontDatabase::families(system).isEmpty()) << QFontDatabase::writingSystemName(system).toStdString();
  }
}

struct Shot {
  core::Language language;
  const char* name;
};

class WindowScreenshots : public MainWindowFixture, public ::testing::WithParamInterface<Shot> {};

// Colours in a part of a picture, counted up to `enough`.
std::size_t colours_in(const QImage& picture, const QRect& area, std::size_t enough) {
  std::set<QRgb> seen;
  for (int y = area.top(); y <= area.bottom() && seen.size() < enough; ++y)
    for (int x = area.left(); x <= area.right() && seen.size() < enough; ++x) seen.insert(picture.pixel(x, y));
  return seen.size();
}

// Pixels of a part that differ between two pictures of one size.
int changed_in(const QImage& a, const QImage& b, const QRect& area) {
  int changed = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) changed += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  return changed;
}

TEST_P(WindowScreenshots, WholeWindowWithThePanelAtItsTopAndItsEnd) {
  const Shot shot = GetParam();
  fakes_.stored.language = shot.language;
  core::init_language(shot.language);
  fakes_.stored.source = core::SourceId{core::SourceId::TestPattern{}};
  open();
  QQuickItem* scroller = item("settings-scroll");
  ASSERT_NE(scroller, nullptr);

  const QString folder = QStringLiteral(VEILCASTER_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  const auto save = [&](const char* where) {
    fakes::process_until([] { return false; }, 300);  // let the scene settle
    QImage picture = window_->grabWindow().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(picture.size(), QSize(1440, 900));
    const QString file = folder + "/" + shot.name + "-" + where + ".png";
    EXPECT_TRUE(picture.save(file)) << file.toStdString();
    return picture;
  };
  // The panel's place in the picture (the window is drawn at one pixel per point).
  const QRect panel = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()))
                          .toAlignedRect()
                          .intersected(QRect(0, 0, 1440, 900));
  ASSERT_GT(panel.width() * panel.height(), 100 * 100) << "the panel is not on screen";

  scroller->setProperty("contentY", 0);
  const QImage top = save("top");
  const double end = scroller->property("contentHeight").toDouble() - scroller->height();
  ASSERT_GT(end, 0) << "the panel fits the window; nothing to scroll";
  scroller->setProperty("contentY", end);
  const QImage bottom = save("end");
  ASSERT_EQ(top.size(), bottom.size());

  // Drawn, not blank: text and controls bring many colours (anti-aliased glyphs alone do) into
  // the window and into the panel at both ends.
  EXPECT_GE(colours_in(top, top.rect(), 64), 64u);
  EXPECT_GE(colours_in(top, panel, 32), 32u);
  EXPECT_GE(colours_in(bottom, panel, 32), 32u);
  // And the panel shows its other end once scrolled: a good part of it changed.
  EXPECT_GT(changed_in(top, bottom, panel), panel.width() * panel.height() / 50)
      << "the panel looks the same at its top and its end";
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowScreenshots,
                         ::testing::Values(Shot{core::Language::English, "en"}, Shot{core::Language::German, "de"},
                                           Shot{core::Language::Japanese, "ja"}, Shot{core::Language::Arabic, "ar"},
                                           Shot{core::Language::Hindi, "hi"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veilcaster::view
