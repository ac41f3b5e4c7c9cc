// The status strip's state, figures and buttons, worked out from settings and engine state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "veilcaster/core/language.hpp"
#include "view/status_strip.hpp"

namespace veilcaster::view {
namespace {

using ::testing::ElementsAre;

// Tests change the public-looking state below and then ask title(), hint() or ai(), which work
// everything out again on each call. The starting point is a chosen source, protection on and the
// nudity guard as the single check, with its detector ready; that combination reads "Protected".
class StatusStripTest : public ::testing::Test {
 protected:
  // Sets the switches explicitly, so the tests do not hang on the defaults of the settings. It
  // also sets English before each test, since the expected texts are English.
  StatusStripTest() {
    core::init_language(core::Language::English);
    settings.protection_enabled = true;
    settings.nudity_guard = true;
    settings.scene_guard = false;
    settings.text_guard = false;
    status.detector_ready = true;
  }

  StripInputs inputs() const { return {settings, source_chosen, blackout, stats, status}; }
  // The strip state is a temporary that is gone when this returns, so the view is usable only
  // because the title's characters live longer than the state does.
  std::string_view title() const { return strip_state(inputs()).title; }
  std::string_view hint() const { return strip_state(inputs()).hint; }
  std::string ai() const { return ai_figure(settings, stats, status); }

  core::Settings settings;
  engine::Stats stats;
  engine::Status status;
  bool source_chosen = true;
  bool blackout = false;
};

// All three conditions hold at the start and are lifted one at a time, so each title proves that
// its condition outranks those still in force.
TEST_F(StatusStripTest, BlackoutWinsThenProtectionOffThenNoSource) {
  blackout = true;
  settings.protection_enabled = false;
  source_chosen = false;
  EXPECT_EQ(title(), "Blackout");
  EXPECT_EQ(strip_state(inputs()).accent, (Colour{0xFF4D5E}));
  EXPECT_EQ(strip_state(inputs()).icon, "eye-off");

  blackout = false;
  EXPECT_EQ(title(), "Unprotected");
  EXPECT_EQ(hint(), "Nothing is being censored");
  // The nudity guard is on and its detector ready, so it is protection being off that turns the
  // figure off.
  EXPECT_EQ(ai(), "off");

  // With protection on, a source that is chosen but not listed is still Ready while the models load.
  settings.protection_enabled = true;
  // The detector is unready both before and after the source is chosen; the missing source hides
  // that at first, and choosing one turns "Ready" into "Starting".
  status.detector_ready = false;
  EXPECT_EQ(title(), "Ready");
  source_chosen = true;
  EXPECT_EQ(title(), "Starting");
  EXPECT_EQ(ai(), "…");
}

TEST_F(StatusStripTest, StartingWaitsForSwitchedOnModelsUntilTheyAreReadyOrFailed) {
  // The rows below fill these fields by position, so a field added or moved here silently shifts
  // the meaning of every row.
  struct Case {
    const char* what;
    bool nudity, detector_ready, scene_guard, scene_ready, scene_failed;
    bool text_guard, text_emails, text_ready, text_failed;
    std::string_view title;
  };
  // A model is waited for only while its check is on: "text ready" gives "Protected" although
  // detector_ready is false, because nudity is off in that row. A failed model ends the wait too,
  // but does not count as a check of its own.
  const Case cases[] = {
      {"detector loading", true, false, false, false, false, false, false, false, false, "Starting"},
      {"scene loading", true, true, true, false, false, false, false, false, false, "Starting"},
      {"scene failed releases the wait", true, true, true, false, true, false, false, false, false, "Protected"},
      {"scene off", true, true, false, false, false, false, false, false, false, "Protected"},
      {"text loading", false, false, false, false, false, true, true, false, false, "Starting"},
      {"text ready", false, false, false, false, false, true, true, true, false, "Protected"},
      // A failed text model scans nothing: with no other check the strip must not claim protection.
      {"text failed alone", false, false, false, false, false, true, true, false, true, "Unprotected"},
      {"text failed beside nudity", true, true, false, false, false, true, true, false, true, "Protected"},
      // Text guard on with nothing to look for is no text check.
      {"text guard without kinds", false, false, false, false, false, true, false, false, false, "Unprotected"},
      {"both off", false, true, false, false, false, false, false, false, false, "Unprotected"},
  };
  // The fixture's settings and status are shared by all rows, so each pass assigns every field the
  // table varies; otherwise an error from one row would decide the next.
  for (const auto& c : cases) {
    settings.nudity_guard = c.nudity;
    status.detector_ready = c.detector_ready;
    settings.scene_guard = c.scene_guard;
    status.scene_ready = c.scene_ready;
    status.scene_error = c.scene_failed ? std::optional<std::string>("kaputt") : std::nullopt;
    settings.text_guard = c.text_guard;
    settings.text_emails = c.text_emails;
    // With the other kinds and the terms cleared, text_emails alone decides whether the text guard
    // has anything to look for.
    settings.text_system_names = settings.text_phones = false;
    settings.text_terms.clear();
    status.text_ready = c.text_ready;
    status.text_error = c.text_failed ? std::optional<std::string>("kaputt") : std::nullopt;
    EXPECT_EQ(title(), c.title) << c.what;
    if (c.title == "Unprotected") {
      // Tells this case from protection being switched off, which has the same title but the hint
      // "Nothing is being censored".
      EXPECT_EQ(hint(), "Nudity and personal info checks are off") << c.what;
    }
  }
}

TEST_F(StatusStripTest, WatchedTermsAloneMakeATextCheck) {
  settings.nudity_guard = false;
  settings.text_guard = true;
  settings.text_system_names = settings.text_emails = settings.text_phones = false;
  // The guard's switch is on, but with no kind and no term there is nothing to find, so it does
  // not count as active.
  EXPECT_FALSE(text_check_active(settings));
  status.text_ready = false;
  EXPECT_EQ(ai(), "off");  // text_ready is not consulted without a text check
  settings.text_terms = {"Anna"};
  EXPECT_TRUE(text_check_active(settings));
  EXPECT_EQ(ai(), "…");
  status.text_ready = true;
  // With the nudity guard off, the figure comes from the text check's time.
  stats.text_ms = 7.5f;
  EXPECT_EQ(ai(), "8 ms");
}

TEST_F(StatusStripTest, CensoringHintFollowsTheNudityGuard) {
  stats.nsfw_active = true;
  EXPECT_EQ(hint(), "NSFW content is hidden right now");
  settings.nudity_guard = false;  // also with no text check at all
  // Both guards are off here, which would otherwise read "Unprotected"; content being hidden right
  // now takes precedence, and the guard's switch only picks the wording of the hint.
  EXPECT_EQ(title(), "Censoring");
  EXPECT_EQ(hint(), "Personal info is hidden right now");
}

TEST_F(StatusStripTest, FiguresRoundToWholeNumbersAndTheCameraHasItsColour) {
  stats.output_fps = 59.6f;
  stats.inference_ms = 23.4f;
  // The half case matters: 40.5 must become 41, whereas rounding halves to even would give 40. The
  // 7.5 used for the text check cannot tell the two apart, as both give 8.
  stats.latency_ms = 40.5f;
  status.vcam = engine::VcamState::NotInstalled;
  const auto look = status_strip(inputs());
  std::vector<std::string> values;
  // Joins label and value so that one match covers the wording and the order of the pills; the
  // camera has to stay fourth for the index used below.
  for (const auto& pill : look.pills) values.push_back(std::string(pill.label) + "=" + pill.value);
  EXPECT_THAT(values, ElementsAre("Output=60 fps", "AI=23 ms", "Latency=41 ms", "Camera=Not installed"));
  EXPECT_EQ(look.pills[3].colour, (Colour{0xFFB547}));
  EXPECT_EQ(camera_pill(engine::VcamState::Connected).value, "Live");
  EXPECT_EQ(camera_pill(engine::VcamState::Connected).colour, (Colour{0x1ED760}));
  EXPECT_EQ(camera_pill(engine::VcamState::Off).colour, (Colour{0xB3B3B3}));
}

TEST_F(StatusStripTest, OnLinuxACameraThatCannotBeServedIsUnavailableNotUninstalled) {
  using vcam::CameraSetup;
  // Only the value for NotInstalled differs with this setup; the other two rows guard against the
  // setup changing them as well.
  struct Case {
    engine::VcamState state;
    const char* value;
  };
  for (const Case& c : {Case{engine::VcamState::NotInstalled, "Unavailable"},
                        Case{engine::VcamState::Connected, "Live"}, Case{engine::VcamState::Off, "Off"}}) {
    EXPECT_EQ(camera_pill(c.state, CameraSetup::PipeWireServer).value, c.value);
  }
  EXPECT_EQ(camera_pill(engine::VcamState::NotInstalled, CameraSetup::PipeWireServer).colour, (Colour{0xFFB547}));
  status.vcam = engine::VcamState::NotInstalled;
  // inputs() leaves camera_setup at its default, so it is set on the copy to show that the strip
  // passes it on to the camera pill.
  auto in = inputs();
  in.camera_setup = CameraSetup::PipeWireServer;
  EXPECT_EQ(status_strip(in).pills[3].value, "Unavailable");
  core::init_language(core::Language::German);
  EXPECT_EQ(camera_pill(engine::VcamState::NotInstalled, CameraSetup::PipeWireServer).value, "Nicht verfügbar");
  core::init_language(core::Language::English);
}

TEST_F(StatusStripTest, ButtonsShowTheirStateHotkeyAndTheDelayOnlyWhileOneIsSet) {
  // Bindings are stored as key names and shown shortened: "Control+Digit1" becomes "Ctrl+1".
  settings.hotkeys.protection = "Control+Digit1";
  settings.hotkeys.blackout = "";
  auto look = status_strip(inputs());
  // Stops the test here if the count is wrong, because the lines below index into the list.
  ASSERT_EQ(look.buttons.size(), 2u);
  EXPECT_EQ(look.buttons[0].id, "btn-protection");
  EXPECT_EQ(look.buttons[0].keycap, "Ctrl+1");
  EXPECT_EQ(look.buttons[0].state_line, "On");
  EXPECT_EQ(look.buttons[0].icon, "shield");
  EXPECT_EQ(look.buttons[1].keycap, "");  // an empty binding has no keycap
  EXPECT_EQ(look.buttons[1].state_line, "Off");

  // The third button exists because the delay is not zero. Its line shows what is buffered so far,
  // 3.4 s rounded to 3, and not the 10 s asked for.
  settings.stream_delay_ms = 10000;
  stats.delay_buffered_s = 3.4f;
  look = status_strip(inputs());
  ASSERT_EQ(look.buttons.size(), 3u);
  EXPECT_EQ(look.buttons[2].id, "btn-dump");
  EXPECT_EQ(look.buttons[2].label, "Discard");
  EXPECT_EQ(look.buttons[2].state_line, "3 s buffered");
  EXPECT_FALSE(look.buttons[2].active);
  EXPECT_EQ(look.buttons[2].keycap, "Alt+Shift+D");
  // The delay setting is unchanged; this flag alone turns the same button from discarding the
  // delay into rebuilding it.
  status.delay_live = true;
  look = status_strip(inputs());
  EXPECT_EQ(look.buttons[2].label, "Rebuild delay");
  EXPECT_EQ(look.buttons[2].state_line, "Live – no delay");
  EXPECT_TRUE(look.buttons[2].active);
}

TEST_F(StatusStripTest, TextsFollowTheLanguage) {
  core::init_language(core::Language::German);
  settings.protection_enabled = false;
  EXPECT_EQ(title(), "Ungeschützt");
  EXPECT_EQ(camera_pill(engine::VcamState::Off).value, "Aus");
  core::init_language(core::Language::English);
}

}  // namespace
}  // namespace veilcaster::view
