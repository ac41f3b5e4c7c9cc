/*
 * Runs the shell in a real Qt event loop to see which closed window ends the program, then checks
 * the menu texts and the tinting of asset images. An application object must exist before these
 * tests start, since the shell is installed as its event filter and exec() blocks until something
 * quits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>
#include <QWindow>

#include "shell/app_menu.hpp"
#include "shell/asset_image_provider.hpp"
#include "shell/shell.hpp"
#include "veilcaster/core/language.hpp"

namespace veilcaster {
namespace {

TEST(Shell, ClosingTheOutputWindowKeepsRunningClosingTheMainWindowQuits) {
  Shell shell;
  qApp->installEventFilter(&shell);
  QWindow main_window;
  main_window.setProperty(kMainViewProperty, true);
  QWindow output_window;
  main_window.show();
  output_window.show();

  bool running_after_output_closed = false;
  QTimer::singleShot(0, [&] { output_window.close(); });
  QTimer::singleShot(100, [&] {
    running_after_output_closed = true;
    main_window.close();  // while the output window would still be open in the program
    output_window.show();
  });
  // A watchdog: if closing the main window does not quit, the loop ends with 99 and the comparison
  // with 0 fails, instead of the test hanging forever.
  QTimer::singleShot(3000, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(QGuiApplication::exec(), 0);
  EXPECT_TRUE(running_after_output_closed);
  qApp->removeEventFilter(&shell);
}

TEST(Shell, MenuIsVeilcasterWithItsQuitItemInTheCurrentLanguage) {
  core::init_language(core::Language::German);
  auto menus = application_menus();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].name, "Veilcaster");
  ASSERT_EQ(menus[0].items.size(), 1u);
  EXPECT_EQ(menus[0].items[0].title, "Veilcaster beenden");
  EXPECT_EQ(menus[0].items[0].action, AppAction::Quit);
  core::init_language(core::Language::English);
  EXPECT_EQ(application_menus()[0].items[0].title, "Quit Veilcaster");
}

TEST(AssetImages, IconsTakeTheRequestedColourAndSize) {
  AssetImageProvider provider;
  QSize size;
  const QImage icon = provider.requestImage("icons/shield.svg?color=%231ED760", &size, QSize(48, 48));
  ASSERT_EQ(size, QSize(48, 48));
  int tinted = 0;
  for (int y = 0; y < icon.height(); ++y) {
    for (int x = 0; x < icon.width(); ++x) {
      const QColor pixel = QColor::fromRgba(icon.pixel(x, y));
      // Partly transparent edge pixels are skipped, as blending can shift their colour slightly.
      // The count below then makes sure that an empty image does not pass for lack of pixels.
      if (pixel.alpha() == 255) {
        EXPECT_EQ(pixel.rgb(), QColor("#1ED760").rgb());
        ++tinted;
      }
    }
  }
  EXPECT_GT(tinted, 20);
  EXPECT_TRUE(provider.requestImage("icons/Shield.svg", &size, QSize(48, 48)).isNull());
  // The brand mark keeps its own colours and square box.
  const QImage mark = provider.requestImage("brand/mark.svg", &size, QSize(22, 22));
  EXPECT_EQ(mark.size(), QSize(22, 22));
}

}  // namespace
}  // namespace veilcaster
