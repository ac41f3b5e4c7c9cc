// The lower settings sections on a real view with recording fakes: what their clicks change,
// and that choosing a language redraws everything in it at once.
#include <gtest/gtest.h>

#include <QWindow>

#include "scoped_env.hpp"
#include "veilcaster/core/language.hpp"
#include "veilcaster/core/log.hpp"
#include "view_fixture.hpp"

namespace veilcaster::view {
namespace {

using namespace veilcaster::view::fakes;
using detect::testing::ScopedEnv;

// Runs each test with English as the current language, which is shared by the whole process. The
// destructor sets it back because the language test ends in Japanese, which would otherwise leak
// into later tests.
class SettingsLowerTest : public ViewTest {
 protected:
  SettingsLowerTest() {
    core::init_language(core::Language::English);
    fakes_.stored.last_version = "0.1.14";  // construction saves nothing
  }
  ~SettingsLowerTest() override { core::init_language(core::Language::English); }

  // A missing key gives an empty string rather than an error, so a wrong key shows up as a failed
  // text comparison.
  static QString text_in(const QVariantMap& map, const char* key) { return map.value(key).toString(); }
};

TEST_F(SettingsLowerTest, SwitchesWriteTheOppositeOfWhatTheyShowed) {
  fakes_.discord_app_id = "42";
  auto view = make_view();
  SettingsLowerModel& model = *view->settings_lower();
  struct Case {
    const char* id;
    bool (*setting)(const core::Settings&);
  };
  const Case cases[] = {
      {"discord", [](const core::Settings& s) { return s.discord_presence; }},
      {"auto-update", [](const core::Settings& s) { return s.auto_update; }},
      {"dbg", [](const core::Settings& s) { return s.show_detections; }},
  };
  for (const auto& c : cases) {
    // toggle() takes the state the switch showed, not the wanted one. The first true stores false,
    // the second true stores false again instead of flipping back, and the final false stores
    // true.
    for (const bool shown : {true, true, false}) {  // twice the same before a redraw: the same value twice
      // Emptied before each click, so that exactly one save is counted per click and saved[0] is
      // the one it caused.
      fakes_.journal->saved.clear();
      model.toggle(c.id, shown);
      EXPECT_EQ(c.setting(view->live_settings()), !shown) << c.id;
      ASSERT_EQ(fakes_.journal->saved.size(), 1u) << c.id;
      EXPECT_EQ(c.setting(fakes_.journal->saved[0]), !shown) << c.id;
    }
  }
  // The last round passed false for "dbg", which left the setting on; the capture switch was not
  // clicked and is still off.
  EXPECT_TRUE(model.debug().value("detections").toMap().value("on").toBool());
  EXPECT_FALSE(model.debug().value("capture").toMap().value("on").toBool());
}

TEST_F(SettingsLowerTest, StopHidingTheAppGoesThroughTheWindowSystemAndIsNotStored) {
  auto view = make_view();
  // Drops the steps recorded while the view was built, so that only those of the two clicks below
  // are compared.
  fakes_.journal->steps.clear();
  view->settings_lower()->toggle("capture-visible", false);
  EXPECT_TRUE(view->capture_visible());
  view->settings_lower()->toggle("capture-visible", true);
  EXPECT_FALSE(view->capture_visible());
  EXPECT_EQ(fakes_.journal->steps, (std::vector<std::string>{"include", "exclude"}));  // no save among them
}

TEST_F(SettingsLowerTest, AWindowSystemThatCannotHideTheWindowIsShownTruthfully) {
  fakes_.exclusion_works = false;  // as on X11
  auto view = make_view();
  ASSERT_TRUE(view->capture_visible());
  // Capturing starts after the view is built, so the single warning counted below comes from this
  // click.
  core::CapturedLog log;
  view->settings_lower()->toggle("capture-visible", true);  // asks to hide it again
  EXPECT_TRUE(view->capture_visible());
  EXPECT_TRUE(view->settings_lower()->debug().value("capture").toMap().value("on").toBool());
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Fenster nicht vor Bildschirmaufnahmen verborgen: nicht unterstützt"), 1u);
}

TEST_F(SettingsLowerTest, ChoosingALanguageRedrawsEverythingInItAtOnce) {
  fakes_.discord_app_id = "42";
  auto view = make_view();
  ASSERT_TRUE(fakes_.presence.has_value());
  // Empties the queue of presences sent so far; otherwise the try_recv() after the language change
  // could return an old one in English.
  while (fakes_.presence->try_recv()) {
  }
  QStringList drawn;  // what the panel and the status strip said at each redraw
  // The texts are read inside the signal, at the moment of the redraw. Reading them afterwards
  // would hide a redraw that still used the old language.
  QObject::connect(view.get(), &MainView::changed, [&] {
    drawn << text_in(view->settings_lower()->hotkeys(), "title") + " / " +
                 view->main_window()->strip().value("title").toString();
  });

  const QString english_strip = text_in(view->main_window()->strip(), "title");
  view->settings_lower()->chooseLanguage(static_cast<int>(core::Language::German));
  EXPECT_EQ(core::current_language(), core::Language::German);
  EXPECT_EQ(view->live_settings().language, core::Language::German);
  ASSERT_FALSE(fakes_.journal->saved.empty());
  EXPECT_EQ(fakes_.journal->saved.back().language, core::Language::German);
  // The one redraw of the change is German already, and so is the presence it sent.
  ASSERT_EQ(drawn.size(), 1);
  const QString german_strip = text_in(view->main_window()->strip(), "title");
  // Guards the next comparison: if the strip's title were the same in both languages, it could not
  // tell an English redraw from a German one.
  EXPECT_NE(german_strip, english_strip);
  EXPECT_EQ(drawn[0], "Tastenkürzel / " + german_strip);
  // Two optionals are nested here: the outer one tells whether anything was queued, the inner one
  // whether that message carries a presence.
  const auto presence = fakes_.presence->try_recv();
  ASSERT_TRUE(presence.has_value());
  ASSERT_TRUE(presence->has_value());
  EXPECT_EQ((*presence)->details, "Streamt Spiele mit Nacktheit sicher");
  EXPECT_EQ(text_in(view->settings_lower()->updates(), "stateLine"), "Version 0.1.14");
  EXPECT_EQ(text_in(view->settings_lower()->language(), "title"), "Sprache");

  // Auto: the language the system asks for, here by the variable.
  ScopedEnv lang("VEILCASTER_LANG", "ja");
  // The setting keeps Auto while the current language becomes the resolved one, Japanese, so the
  // two are checked separately.
  view->settings_lower()->chooseLanguage(static_cast<int>(core::Language::Auto));
  EXPECT_EQ(core::current_language(), core::Language::Japanese);
  EXPECT_EQ(view->live_settings().language, core::Language::Auto);
  const QVariantList options = view->settings_lower()->language().value("options").toList();
  ASSERT_EQ(options.size(), 12);
  EXPECT_TRUE(options[0].toMap().value("selected").toBool());
  EXPECT_EQ(options[9].toMap().value("text").toString(), "日本語");

  fakes_.journal->saved.clear();
  // The 12 options have the indices 0 to 11, so 12 is the first number past the end; it must be
  // ignored without a save.
  view->settings_lower()->chooseLanguage(12);  // no such language
  EXPECT_TRUE(fakes_.journal->saved.empty());
}

TEST_F(SettingsLowerTest, TheCheckButtonShowsTheCheckAndItsFailure) {
  // Points the check at a local port where no server is expected, so it fails without needing a
  // network. The variable has to stay set until the check has ended, hence the scope of the whole
  // test.
  ScopedEnv unreachable("VEILCASTER_UPDATE_URL", "https://127.0.0.1:1");
  auto view = make_view();
  SettingsLowerModel& model = *view->settings_lower();
  EXPECT_EQ(text_in(model.updates(), "buttonText"), "Check now");
  model.checkForUpdates();
  // Read before any tick runs, so the click itself must have switched the line to the checking
  // state.
  EXPECT_EQ(text_in(model.updates(), "stateLine"), "Checking for updates…");
  // The worker reports from its thread; the next redraw shows it.
  EXPECT_TRUE(process_until(
      [&] {
        view->run_tick();
        return text_in(model.updates(), "stateLine").startsWith("Update failed: Update-Server nicht erreichbar");
      },
      10000))
      << text_in(model.updates(), "stateLine").toStdString();
  EXPECT_EQ(model.updates().value("lineColour").value<QColor>(), QColor(0xFF, 0xB5, 0x47));
}

TEST_F(SettingsLowerTest, BannersFollowTheStatusCopy) {
  auto view = make_view();
  engine::Status status;
  status.capture_error = "Fenster geschlossen";
  status.detector_error = "Modell fehlt";
  fakes_.engine->shared()->status.with([&](engine::Status& shared) { shared = status; });
  // Ticks at least once and then up to the next multiple of 15. From a count of 0 that makes 15
  // ticks, where a plain while loop would stop at once without running any.
  do {
    view->run_tick();
  } while (view->tick_count() % 15 != 0);
  const QVariantList banners = view->status_banners_value();
  ASSERT_EQ(banners.size(), 2);
  // The detector's error comes first although the capture error was set first, so the order is the
  // view's own.
  EXPECT_EQ(banners[0].toMap().value("text").toString(), "Modell fehlt");
  EXPECT_EQ(banners[1].toMap().value("text").toString(), "Fenster geschlossen");
}

}  // namespace
}  // namespace veilcaster::view
