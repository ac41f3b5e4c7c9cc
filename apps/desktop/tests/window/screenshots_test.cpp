// The whole window in the languages of other scripts: every script has a font, and pictures of
// the window with the settings panel at its top and at its end are written for a person to look
// at (build/screenshots/<language>-top.png and -end.png).
#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QImage>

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
    const QImage picture = window_->grabWindow();
    EXPECT_EQ(picture.size(), QSize(1440, 900));
    const QString file = folder + "/" + shot.name + "-" + where + ".png";
    EXPECT_TRUE(picture.save(file)) << file.toStdString();
  };
  scroller->setProperty("contentY", 0);
  save("top");
  const double end = scroller->property("contentHeight").toDouble() - scroller->height();
  ASSERT_GT(end, 0) << "the panel fits the window; nothing to scroll";
  scroller->setProperty("contentY", end);
  save("end");
}

INSTANTIATE_TEST_SUITE_P(Languages, WindowScreenshots,
                         ::testing::Values(Shot{core::Language::English, "en"}, Shot{core::Language::German, "de"},
                                           Shot{core::Language::Japanese, "ja"}, Shot{core::Language::Arabic, "ar"},
                                           Shot{core::Language::Hindi, "hi"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veilcaster::view
