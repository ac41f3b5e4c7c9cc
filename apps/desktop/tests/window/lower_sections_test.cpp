// The settings panel's lower sections through the real QML: the buttons and switches that act
// without a settings row of their own, the links, and a language change drawn at once.
#include <QDesktopServices>
#include <filesystem>
#include <fstream>
#include <QObject>
#include <QUrl>

#include "window/window_fixture.hpp"

namespace veilcaster::view {
namespace {

using fakes::process_until;

// Stands in for the default browser.
class Browser final : public QObject {
  Q_OBJECT
 public:
  // Qt keeps URL handlers per scheme for the whole process and calls the receiver's slot by its
  // name, so `open` has to stay a slot with exactly this name.
  Browser() {
    QDesktopServices::setUrlHandler("https", this, "open");
    QDesktopServices::setUrlHandler("http", this, "open");
  }
  // Without this, a link opened after the test would be sent to a destroyed object.
  ~Browser() override {
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
  }
  // URLs in the order they were opened; the tests compare the whole list, so an extra or repeated
  // open fails too.
  QStringList opened;

 public slots:
  void open(const QUrl& url) { opened << url.toString(); }
};

class LowerSectionsTest : public window_testing::MainWindowFixture {};

TEST_F(LowerSectionsTest, LegalLinksOpenTheirPagesForTheCurrentLanguage) {
  Browser browser;
  open();
  for (const char* id : {"set-terms", "set-privacy", "set-licenses", "set-notice"}) click(id);
  EXPECT_EQ(browser.opened, (QStringList{"https://veilcaster.app/terms", "https://veilcaster.app/privacy",
                                         "https://veilcaster.app/licenses", "https://veilcaster.app/legal-notice"}));
  EXPECT_EQ(text_of("legal-footer"), "Veilcaster 0.1.14");

  click("language-opt-2");  // Deutsch
  // Drops the four English pages, so the list then holds only what the click after the language
  // change opened.
  browser.opened.clear();
  click("set-terms");
  EXPECT_EQ(browser.opened, QStringList{"https://veilcaster.app/de/terms"});
}

TEST_F(LowerSectionsTest, ChoosingALanguageRedrawsTheWholeWindowInIt) {
  open();
  EXPECT_EQ(text_of("settings-title"), "Settings");
  EXPECT_EQ(text_of("strip-title"), "Ready");
  click("language-opt-2");
  // Upper and lower sections, the status strip: all in German at the next frame.
  EXPECT_TRUE(process_until([&] { return text_of("strip-title") == "Bereit"; }));
  // The texts from here on are read without another wait: one that changes later than the strip's
  // title fails the test.
  EXPECT_EQ(text_of("settings-title"), "Einstellungen");
  EXPECT_EQ(item("section-hotkeys")->property("title").toString(), "Tastenkürzel");
  EXPECT_EQ(item("section-language")->property("title").toString(), "Sprache");
  EXPECT_EQ(text_of("check-update"), "Jetzt prüfen");
  EXPECT_EQ(text_of("update-state"), "Version 0.1.14");
}

TEST_F(LowerSectionsTest, SettingsFileBannersShowAtThePanelsTopWithoutScrolling) {
  // settings.toml was set aside at start, and the user made the new one read-only.
  fakes_.load_rejection = core::SettingsRejection{"kein gültiges UTF-8", "/cfg/Veilcaster/settings.toml.bad"};
  const auto file = config_home_ / "Veilcaster" / "settings.toml";
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // write permission goes.
  std::ofstream(file) << "hold_ms = 500\n";
  // Replaces the whole mode, leaving only the owner's read bit. It has to happen before open(),
  // whose save is the one meant to fail.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  open();  // its save of the running version fails

  QQuickItem* scroller = item("settings-scroll");
  ASSERT_NE(scroller, nullptr);
  EXPECT_EQ(scroller->property("contentY").toDouble(), 0.0);
  const char* const names[] = {"settings-file-banner-0", "settings-file-banner-1"};
  for (const char* name : names) {
    QQuickItem* banner = item(name);
    ASSERT_NE(banner, nullptr) << name;
    EXPECT_TRUE(banner->isVisible()) << name;
    // Measured against the scroller itself, not its content: 0 to its height is the part on
    // screen. isVisible() alone would also hold for a banner scrolled out of sight.
    const QRectF seen = banner->mapRectToItem(scroller, QRectF(0, 0, banner->width(), banner->height()));
    EXPECT_GE(seen.top(), 0) << name;
    EXPECT_LE(seen.bottom(), scroller->height()) << name << " is below the fold";
  }
  // Both banners have a child named "banner-text", so the search starts at the banner and not at
  // the window.
  EXPECT_EQ(find_item(item("settings-file-banner-0"), "banner-text")->property("text").toString(),
            "Settings could not be read: kein gültiges UTF-8. The defaults are in use; the old file was kept as "
            "/cfg/Veilcaster/settings.toml.bad");
  EXPECT_EQ(find_item(item("settings-file-banner-1"), "banner-text")->property("text").toString(),
            "Settings not saved: settings.toml ist schreibgeschützt");
  // The checks' banners keep their place at the end, and none of them is about the file.
  EXPECT_EQ(item("banner-0"), nullptr);
}

TEST_F(LowerSectionsTest, ChipsStartAndMoveRecordingAndDiscordShowsOnlyWithAnApplicationId) {
  // Two spaces, not an empty string: an id of nothing but blanks has to hide the section as well.
  fakes_.discord_app_id = "  ";
  open();
  EXPECT_FALSE(item("section-discord")->isVisible());
  ASSERT_TRUE(item("hk-Protection-keycap")->isVisible());
  EXPECT_EQ(text_of("hk-Protection-keycap"), "Alt+Shift+P");

  click("hk-Protection");
  // The view's state is checked right after the click, but the chip's look is waited for, since
  // QML may follow a little later.
  EXPECT_EQ(view_->recording_hotkey(), hotkeys::HotkeyAction::Protection);
  EXPECT_TRUE(process_until([&] { return item("hk-Protection-cap")->isVisible(); }));
  EXPECT_EQ(text_of("hk-Protection-cap-text"), "Press keys or mouse button…");
  EXPECT_FALSE(item("hk-Blackout-cap")->isVisible());
  click("hk-Dump");  // moves the recording
  EXPECT_EQ(view_->recording_hotkey(), hotkeys::HotkeyAction::Dump);
  EXPECT_TRUE(process_until([&] { return !item("hk-Protection-cap")->isVisible(); }));
  // A click on the recording chip ends it, one on another chip takes it over: Protection, then
  // Dump, then none.
  click("hk-Dump");  // and stops it
  EXPECT_EQ(view_->recording_hotkey(), std::nullopt);
}

class DiscordSectionTest : public window_testing::MainWindowFixture {
 protected:
  // Fakes::deps() copies the id, so it must be set before the view is built.
  DiscordSectionTest() { fakes_.discord_app_id = "1234"; }
};

TEST_F(DiscordSectionTest, TheSwitchFlipsThePresenceSetting) {
  open();
  ASSERT_TRUE(item("section-discord")->isVisible());
  const bool before = view_->live_settings().discord_presence;
  click("discord");
  EXPECT_EQ(view_->live_settings().discord_presence, !before);
  // Reads the settings back from storage, so a flip held only in memory fails.
  EXPECT_EQ(core::Settings::load().discord_presence, !before);
}

TEST_F(LowerSectionsTest, StopHidingTheAppAsksTheWindowSystemAndIsNotStored) {
  open();
  // Opening the window leaves its own saves and steps in the journal; cleared here, it holds just
  // what the two clicks cause.
  fakes_.journal->saved.clear();
  fakes_.journal->steps.clear();
  ASSERT_FALSE(view_->capture_visible());
  click("capture-visible");
  EXPECT_TRUE(view_->capture_visible());
  click("capture-visible");
  EXPECT_FALSE(view_->capture_visible());
  // Becoming visible to capture calls set_excluded(false), journalled as "include"; the second
  // click calls it with true.
  EXPECT_EQ(fakes_.journal->steps, (std::vector<std::string>{"include", "exclude"}));
  EXPECT_TRUE(fakes_.journal->saved.empty());
}

TEST_F(LowerSectionsTest, CheckNowShowsTheCheckAndItsFailure) {
  // Declared before open() and alive to the end of the test, so the check meets a local port where
  // normally nothing listens, not the real server.
  detect::testing::ScopedEnv unreachable("VEILCASTER_UPDATE_URL", "https://127.0.0.1:1");
  open();
  ASSERT_TRUE(item("check-update")->isVisible());
  EXPECT_FALSE(item("install-update")->isVisible());
  click("check-update");
  // Ten seconds instead of the usual two, as a real connection attempt has to fail first. Only the
  // prefix is compared because the reason after it can vary.
  EXPECT_TRUE(process_until([&] { return text_of("update-state").startsWith("Update failed: "); }, 10000))
      << text_of("update-state").toStdString();
  EXPECT_EQ(item("update-state")->property("color").value<QColor>(), QColor("#FFB547"));
}

}  // namespace
}  // namespace veilcaster::view

#include "lower_sections_test.moc"
