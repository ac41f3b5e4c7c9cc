// The settings panel's lower sections as plain values: update state lines, the hotkey rows, the
// legal links and the debug rows.
#include <gtest/gtest.h>

#include <limits>

#include "veilcaster/core/language.hpp"
#include "view/settings_sections.hpp"

namespace veilcaster::view {
namespace {

using hotkeys::HotkeyAction;
using namespace palette;

// The tests below change the process-wide language, some of them in mid-table. Resetting it in the
// constructor and the destructor keeps them independent of their order, even when an assertion
// ends one early.
class SettingsSections : public ::testing::Test {
 protected:
  SettingsSections() { core::init_language(core::Language::English); }
  ~SettingsSections() override { core::init_language(core::Language::English); }
};

// Wraps a bare version string in the nested release data that Available carries, with the other
// fields left at their defaults.
update::UpdateState offered(std::string version) { return update::Available{{.version = std::move(version)}}; }

TEST_F(SettingsSections, UpdateStateLineColourAndButtonForEveryState) {
  struct Case {
    update::UpdateState state;
    core::Language language;
    const char* line;
    bool amber;
    bool install;
  };
  // The progress is a fraction shown as a rounded percentage: 0.426 gives 42.6 and so 43%. NaN
  // must read 0%, because converting it to an integer is undefined. In the Failed row only the
  // prefix is translated, while the reason is passed on exactly as it was reported.
  const Case cases[] = {
      {update::Idle{}, core::Language::English, "Version 0.1.14", false, false},
      {update::Checking{}, core::Language::English, "Checking for updates…", false, false},
      {update::UpToDate{}, core::Language::English, "Version 0.1.14 – up to date", false, false},
      {update::UpToDate{}, core::Language::German, "Version 0.1.14 – aktuell", false, false},
      {offered("0.2.0"), core::Language::English, "Version 0.2.0 is available", false, true},
      {offered("0.2.0"), core::Language::German, "Version 0.2.0 ist verfügbar", false, true},
      {offered("{}"), core::Language::English, "Version {} is available", false, true},  // inserted once, not again
      {update::Downloading{0.0f}, core::Language::English, "Downloading… 0%", false, false},
      {update::Downloading{0.426f}, core::Language::English, "Downloading… 43%", false, false},
      {update::Downloading{1.0f}, core::Language::German, "Wird geladen… 100%", false, false},
      {update::Downloading{std::numeric_limits<float>::quiet_NaN()}, core::Language::English, "Downloading… 0%", false,
       false},
      {update::Installing{}, core::Language::English, "Installing…", false, false},
      {update::Restarting{}, core::Language::German, "Neustart…", false, false},
      {update::Failed{"Update-Server nicht erreichbar: Zeitüberschreitung"}, core::Language::English,
       "Update failed: Update-Server nicht erreichbar: Zeitüberschreitung", true, false},
  };
  for (const auto& c : cases) {
    // Must come before the section is built, since its texts are fixed at that moment.
    core::init_language(c.language);
    const UpdateSection section = update_section(c.state);
    EXPECT_EQ(section.state_line, c.line);
    // Amber is reserved for the failed state; an available update keeps the ordinary line colour
    // and is set apart by its button.
    EXPECT_EQ(section.line_colour, Colour{c.amber ? kAmber : kSecondary}) << c.line;
    EXPECT_EQ(section.offers_install, c.install) << c.line;
    const bool german = c.language == core::Language::German;
    // The button has just two texts. States with work in progress, such as downloading, keep the
    // check text, because only an available update offers the installation.
    EXPECT_EQ(section.button_text, c.install ? (german ? "Installieren & neu starten" : "Install & restart")
                                             : (german ? "Jetzt prüfen" : "Check now"))
        << c.line;
  }
}

TEST_F(SettingsSections, OnlyTheRecordedRowShowsTheRecordingCap) {
  core::Hotkeys hotkeys;  // Alt+Shift+KeyB, Alt+Shift+KeyP, Alt+Shift+KeyD
  // Stored names are not display names: "Mouse4" is shown as "Mouse 4", and "KeyB" in a
  // combination as plain "B".
  hotkeys.dump = "Mouse4";
  const auto idle = hotkey_rows(hotkeys, std::nullopt, false);
  ASSERT_EQ(idle.size(), 3u);
  EXPECT_EQ(idle[0].chip_id, "hk-Blackout");
  EXPECT_EQ(idle[1].chip_id, "hk-Protection");
  EXPECT_EQ(idle[2].chip_id, "hk-Dump");
  EXPECT_EQ(idle[1].label, "Toggle protection");
  EXPECT_EQ(idle[2].label, "Discard / rebuild delay");
  EXPECT_EQ(idle[0].chip_text, "Alt+Shift+B");
  EXPECT_EQ(idle[2].chip_text, "Mouse 4");
  for (const auto& row : idle) EXPECT_FALSE(row.recording) << row.chip_id;

  // The optional action picks the single row that is recording, and the flag after it tells
  // whether a keypad key was just refused. Only that row's cap changes; the others go on showing
  // their stored keys.
  const auto recording = hotkey_rows(hotkeys, HotkeyAction::Protection, false);
  EXPECT_FALSE(recording[0].recording);
  EXPECT_TRUE(recording[1].recording);
  EXPECT_FALSE(recording[2].recording);
  EXPECT_EQ(recording[1].chip_text, "Press keys or mouse button…");
  EXPECT_EQ(recording[0].chip_text, "Alt+Shift+B");

  // After a keypad key the cap says why nothing was taken; the other rows are unchanged.
  const auto refused = hotkey_rows(hotkeys, HotkeyAction::Protection, true);
  EXPECT_EQ(refused[1].chip_text, "Keypad keys can't be used – press another key");
  EXPECT_EQ(refused[2].chip_text, "Mouse 4");

  core::init_language(core::Language::German);
  // The action also selects by meaning and not by position: Dump is the third row, so its cap
  // carries the prompt.
  EXPECT_EQ(hotkey_rows(hotkeys, HotkeyAction::Dump, false)[2].chip_text, "Tasten oder Maustaste drücken…");
}

TEST_F(SettingsSections, LegalLinksLeadToTheGermanTermsOnlyInGerman) {
  struct Case {
    core::Language language;
    const char* terms;
    const char* privacy;
    const char* licenses_label;
  };
  // The two legal texts follow the language differently. Privacy has a page per language, Japanese
  // included, while the terms exist in German and otherwise fall back to the English page.
  // Licences and legal notice keep one address throughout, and only the label of the licences link
  // is translated.
  const Case cases[] = {
      {core::Language::English, "https://veilcaster.app/terms", "https://veilcaster.app/privacy",
       "Third-party licenses"},
      {core::Language::German, "https://veilcaster.app/de/terms", "https://veilcaster.app/de/privacy",
       "Lizenzen von Drittanbietern"},
      {core::Language::Japanese, "https://veilcaster.app/terms", "https://veilcaster.app/ja/privacy",
       "サードパーティライセンス"},
  };
  for (const auto& c : cases) {
    core::init_language(c.language);
    const auto links = legal_links();
    ASSERT_EQ(links.size(), 4u);
    EXPECT_EQ(links[0].id, "set-terms");
    EXPECT_EQ(links[0].url, c.terms);
    EXPECT_EQ(links[1].id, "set-privacy");
    EXPECT_EQ(links[1].url, c.privacy);
    EXPECT_EQ(links[2].id, "set-licenses");
    EXPECT_EQ(links[2].label, c.licenses_label);
    EXPECT_EQ(links[2].url, "https://veilcaster.app/licenses");
    EXPECT_EQ(links[3].id, "set-notice");
    EXPECT_EQ(links[3].url, "https://veilcaster.app/legal-notice");
  }
}

TEST_F(SettingsSections, DebugRowsShowTheSwitchesAndTheLastExportsNotice) {
  core::Settings settings;
  settings.show_detections = true;
  // Whether the app is visible to captures is handed in separately from the settings, unlike the
  // detection switch, which is read from them. Without an export there is no notice at all, which
  // differs from an empty one.
  const auto plain = debug_section(settings, false, std::nullopt);
  EXPECT_TRUE(plain.show_detections);
  EXPECT_FALSE(plain.capture_visible);
  EXPECT_EQ(plain.capture.title, "Stop hiding the app");
  EXPECT_EQ(plain.save_text, "Save");
  EXPECT_EQ(plain.notice, std::nullopt);

  const auto saved = debug_section(settings, true, actions::ExportNotice{"Gespeichert: a.txt", true});
  EXPECT_TRUE(saved.capture_visible);
  EXPECT_EQ(saved.notice, "Gespeichert: a.txt");
  EXPECT_EQ(saved.notice_colour, Colour{kSecondary});
  // The notice's flag decides the colour: true gives the secondary colour, false gives amber. The
  // text itself is passed through untranslated.
  EXPECT_EQ(debug_section(settings, true, actions::ExportNotice{"Fehler", false}).notice_colour, Colour{kAmber});
}

}  // namespace
}  // namespace veilcaster::view
