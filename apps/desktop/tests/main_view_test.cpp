/*
 * Drives a whole MainView against fakes and checks what it does to the settings, the engine, the
 * hotkeys and the preview. The fakes keep a journal of saves, commands and start-up steps, so a
 * test can check the order of effects as well as the final state. Input comes in as settings
 * changes, as presses picked up by a tick, or as keys and buttons given to the recorder, and
 * changes from all of these pass through the same settings sequence. Background work and wake-ups
 * from the engine arrive through the event loop, so those tests have to process events before they
 * look.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QWindow>
#include <latch>
#include <thread>

#include "view/tick_rules.hpp"
#include "view_fixture.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::view {
namespace {

using hotkeys::HotkeyAction;
using ::testing::ElementsAre;
using namespace veilcaster::view::fakes;

// Commands as short texts, so a whole sequence reads in one comparison.
std::vector<std::string> command_names(const std::vector<engine::EngineCommand>& commands) {
  std::vector<std::string> names;
  for (const auto& command : commands) {
    // Only the matching branch is compiled for each command type. A type that none of the branches
    // names ends at the last return and reads as "Stop", so a new command type needs its own
    // branch here.
    names.push_back(std::visit(
        [](const auto& c) -> std::string {
          using C = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<C, engine::Blackout>) return c.on ? "Blackout on" : "Blackout off";
          if constexpr (std::is_same_v<C, engine::UpdateSettings>) return "UpdateSettings";
          if constexpr (std::is_same_v<C, engine::DelayLive>) return "DelayLive";
          if constexpr (std::is_same_v<C, engine::DelayRebuild>) return "DelayRebuild";
          return "Stop";
        },
        command));
  }
  return names;
}

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class MainViewTest : public ViewTest {};

TEST_F(MainViewTest, ConstructionSavesTheNewVersionOnceBeforeTheEngineStarts) {
  // A stored version other than the running one is what makes construction save.
  fakes_.stored.last_version = "0.1.13";
  auto view = make_view();
  EXPECT_THAT(fakes_.journal->steps, ElementsAre("exclude", "load", "save", "start engine"));
  ASSERT_EQ(fakes_.journal->saved.size(), 1u);
  EXPECT_EQ(fakes_.journal->saved[0].last_version, "0.1.14");
  // The engine starts with a full copy that already carries the new version.
  EXPECT_EQ(fakes_.journal->started_with.at(0), view->live_settings());
  EXPECT_EQ(view->live_settings().last_version, "0.1.14");
  // The listing ran in the background and its result is stored.
  EXPECT_EQ(fakes_.journal->listings.load(), 1);
  ASSERT_EQ(view->sources().size(), 1u);
  // The exclusion worked, so the window does not appear in captures.
  EXPECT_FALSE(view->capture_visible());

  // A start with the current version saves nothing.
  Fakes second;
  // A second set of fakes has its own journal, so the steps of the first view do not mix with
  // these.
  second.stored.last_version = "0.1.14";
  MainView again(window_, second.deps());
  EXPECT_THAT(second.journal->steps, ElementsAre("exclude", "load", "start engine"));
}

TEST_F(MainViewTest, AFailedSaveIsShownUntilASaveSucceedsAndTheChangeIsKept) {
  // The old version forces a save during construction, which then meets the error set below.
  fakes_.stored.last_version = "0.1.13";
  fakes_.save_error = "No space left on device";
  // The capture has to exist before the view is built, or the start-up warning would be missed.
  core::CapturedLog log;
  auto view = make_view();
  // The save at start-up is logged like any other and shows at once.
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Einstellungen nicht gespeichert: No space left on device"), 1u);
  ASSERT_EQ(view->settings_file_banners_value().size(), 1);
  EXPECT_EQ(view->settings_file_banners_value()[0].toMap()["text"].toString().toStdString(),
            "Settings not saved: No space left on device");
  // Save errors have their own list of banners and do not appear among the status banners.
  EXPECT_TRUE(view->status_banners_value().isEmpty());

  view->change_settings([](core::Settings& settings) { settings.threshold = 0.5f; });
  // The count covers the whole captured log: one warning from start-up and one from this change.
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Einstellungen nicht gespeichert"), 2u) << "once per change";
  // The new value stays in use although it did not reach the disk.
  EXPECT_EQ(view->live_settings().threshold, 0.5f);
  EXPECT_EQ(view->settings_save_error(), "No space left on device");

  // This only lets the next save succeed; the banner goes when that save has run.
  fakes_.save_error.reset();
  view->change_settings([](core::Settings& settings) { settings.threshold = 0.6f; });
  EXPECT_EQ(view->settings_save_error(), std::nullopt);
  EXPECT_TRUE(view->settings_file_banners_value().isEmpty());
  EXPECT_EQ(fakes_.journal->saved.back().threshold, 0.6f);
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Einstellungen nicht gespeichert"), 2u);
}

TEST_F(MainViewTest, SettingsThatCouldNotBeReadAreShownForTheWholeRun) {
  fakes_.load_rejection = core::SettingsRejection{"kein gültiges UTF-8", "/cfg/Veilcaster/settings.toml.bad"};
  auto view = make_view();
  // Reads the banners anew on each call, so the same helper shows the state after every step.
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& banner : view->settings_file_banners_value())
      out.push_back(banner.toMap()["text"].toString().toStdString());
    return out;
  };
  const std::string unread =
      "Settings could not be read: kein gültiges UTF-8. The defaults are in use; the old file "
      "was kept as /cfg/Veilcaster/settings.toml.bad";
  EXPECT_EQ(texts(), std::vector<std::string>{unread});
  // A later save, failed or not, does not take it away: the user's file is still set aside.
  fakes_.save_error = "No space left on device";
  view->change_settings([](core::Settings& settings) { settings.threshold = 0.5f; });
  // The banner about the unread file comes first and the save error follows it.
  EXPECT_EQ(texts(), (std::vector<std::string>{unread, "Settings not saved: No space left on device"}));
  fakes_.save_error.reset();
  view->change_settings([](core::Settings& settings) { settings.threshold = 0.6f; });
  EXPECT_EQ(texts(), std::vector<std::string>{unread});
}

TEST_F(MainViewTest, FailedCaptureExclusionIsLoggedAndShownAsCapturable) {
  // A window that could not be excluded has to be reported as visible, so the user is not told
  // that it is hidden.
  fakes_.exclusion_works = false;
  core::CapturedLog log;
  auto view = make_view();
  EXPECT_TRUE(view->capture_visible());
  EXPECT_EQ(log.count(core::LogLevel::Warn, "nicht unterstützt"), 1u);
}

TEST_F(MainViewTest, SourceTabFollowsTheChosenSource) {
  struct Case {
    std::optional<core::SourceId> source;
    std::uint8_t tab;
  };
  const Case cases[] = {
      {std::nullopt, 0},
      {core::SourceId{core::SourceId::Display{2}}, 0},
      {core::SourceId{core::SourceId::Window{7, "app", "title"}}, 1},
      {core::SourceId{core::SourceId::Camera{"index:0"}}, 2},
      {core::SourceId{core::SourceId::TestPattern{}}, 0},
  };
  for (const auto& c : cases) {
    // The source is read from the stored settings at construction, so each case needs its own
    // fakes and its own view.
    Fakes fakes;
    fakes.stored.source = c.source;
    MainView view(window_, fakes.deps());
    EXPECT_EQ(view.source_tab(), c.tab);
    // The tab alone cannot tell no source from the test pattern, as both give 0; the preview does
    // tell them apart.
    EXPECT_EQ(view.preview()->has_source(), c.source.has_value());
  }
}

TEST_F(MainViewTest, PreviewIsWantedOnlyWhileShownAndTheWindowIsActive) {
  struct Case {
    bool show_preview;
    bool active;
    PreviewState state;
  };
  // The setting comes before the activation: with the preview switched off the state is Off, not
  // Paused, even in an inactive window.
  const Case cases[] = {
      {true, true, PreviewState::Live},
      {true, false, PreviewState::Paused},
      {false, true, PreviewState::Off},
      {false, false, PreviewState::Off},
  };
  for (const auto& c : cases) {
    Fakes fakes;
    fakes.stored.show_preview = c.show_preview;
    fakes.stored.show_detections = true;
    fakes.stored.resolution = core::Resolution::P720;
    MainView view(window_, fakes.deps());
    view.on_window_activation(c.active);
    EXPECT_EQ(view.preview()->state(), c.state);
    // This flag is how the engine learns whether frames are needed, so it must be true in the Live
    // state only.
    EXPECT_EQ(view.shared().preview_wanted.load(), c.state == PreviewState::Live);
    EXPECT_TRUE(view.preview()->show_detections());
    // The shape follows the chosen resolution even when no preview is shown: 1280 / 720 is about
    // 1.78.
    EXPECT_FLOAT_EQ(static_cast<float>(view.preview()->aspect()), 1280.0f / 720.0f);
  }

  // Switching away and back pauses and resumes the preview; switching the preview off in the
  // settings turns it off even while the window is active.
  auto view = make_view();
  view->on_window_activation(true);
  // Counted after the first activation, so the difference below holds just the pause and the
  // resume, one redraw each.
  const auto redraws = view->preview()->redraws();
  view->on_window_activation(false);
  EXPECT_EQ(view->preview()->state(), PreviewState::Paused);
  EXPECT_FALSE(view->shared().preview_wanted.load());
  view->on_window_activation(true);
  EXPECT_TRUE(view->shared().preview_wanted.load());
  EXPECT_EQ(view->preview()->redraws(), redraws + 2);
  view->change_settings([](core::Settings& settings) { settings.show_preview = false; });
  EXPECT_EQ(view->preview()->state(), PreviewState::Off);
  EXPECT_FALSE(view->shared().preview_wanted.load());
}

TEST_F(MainViewTest, TickTurnsPressesIntoCommandsInOrder) {
  auto view = make_view();
  // Drops what construction sent, so the comparison below starts with the first press.
  fakes_.journal->commands.clear();
  // Button 3 is bound twice: one press gives both actions, in binding order; then a key.
  view->hotkey_registry().mouse_bindings = {
      {3, HotkeyAction::Blackout}, {4, HotkeyAction::Dump}, {3, HotkeyAction::Blackout}};
  // Two entries share id 11, but only the first one may act. If both did, a third Blackout would
  // follow and the switch would end up on.
  view->hotkey_registry().registered = {{11, HotkeyAction::Protection, {}}, {11, HotkeyAction::Blackout, {}}};
  fakes_.mouse_codes = {3};
  // Of these three events one leads to an action: no entry has id 99, and the two events of key 11
  // together count as one press.
  fakes_.hotkey_events = {{11, false}, {99, true}, {11, true}};
  core::CapturedLog log;
  view->run_tick();

  // Mouse presses are handled before keys. Button 3 switches the blackout on and off again, then
  // the key changes the protection setting, which reaches the engine as UpdateSettings.
  EXPECT_THAT(command_names(fakes_.journal->commands), ElementsAre("Blackout on", "Blackout off", "UpdateSettings"));
  EXPECT_FALSE(view->blackout_active());
  EXPECT_FALSE(view->live_settings().protection_enabled);
  EXPECT_EQ(fakes_.journal->saved.back().protection_enabled, false);
  EXPECT_EQ(log.count(core::LogLevel::Info, "Hotkey: Blackout"), 2u);
  EXPECT_EQ(log.count(core::LogLevel::Info, "Hotkey: Protection"), 1u);
}

TEST_F(MainViewTest, DumpWithoutDelayOnlyLogsAndWithDelayAlternates) {
  auto view = make_view();
  fakes_.journal->commands.clear();
  core::CapturedLog log;
  view->handle_actions({HotkeyAction::Dump});
  // Without a delay there is nothing to dump, so no command is sent, yet the press is still
  // logged.
  EXPECT_TRUE(fakes_.journal->commands.empty());
  EXPECT_EQ(log.count(core::LogLevel::Info, "Hotkey: Dump"), 1u);

  view->change_settings([](core::Settings& settings) { settings.stream_delay_ms = 5000; });
  // The change of the delay sent a command of its own, which must not count as part of the dump
  // sequence.
  fakes_.journal->commands.clear();
  view->handle_actions({HotkeyAction::Dump, HotkeyAction::Dump});
  EXPECT_THAT(command_names(fakes_.journal->commands), ElementsAre("DelayLive", "DelayRebuild"));
  // This is the third press with a delay set, so the state has flipped an odd number of times and
  // is live.
  view->handle_actions({HotkeyAction::Dump});
  EXPECT_TRUE(view->status().delay_live);
}

TEST_F(MainViewTest, EveryFifteenthTickCopiesTheEngineState) {
  auto view = make_view();
  // Without a delay the Dump below would flip nothing.
  view->change_settings([](core::Settings& settings) { settings.stream_delay_ms = 5000; });
  // Written into the state shared with the engine; the view shows its own copy, which stays old
  // until the periodic block.
  view->shared().stats.with([](engine::Stats& stats) { stats.output_fps = 59.5f; });
  view->shared().status.with([](engine::Status& status) { status.detector_ready = true; });
  view->handle_actions({HotkeyAction::Dump});  // flips the view's own delay_live
  int redraws = 0;
  QObject::connect(view.get(), &MainView::changed, [&] { ++redraws; });
  // The timer may have ticked already while the view was built: go on from wherever it is.
  while (!runs_periodic_block(next_tick(view->tick_count()))) view->run_tick();
  // The next tick is the one with the block, and up to here the ticks have neither copied anything
  // nor redrawn.
  EXPECT_EQ(view->stats().output_fps, 0.0f);
  EXPECT_TRUE(view->status().delay_live);
  EXPECT_EQ(redraws, 0);
  // The block copies stats and status together and announces them with one redraw.
  view->run_tick();
  EXPECT_EQ(view->tick_count() % 15, 0u);
  EXPECT_EQ(view->stats().output_fps, 59.5f);
  EXPECT_TRUE(view->status().detector_ready);
  EXPECT_FALSE(view->status().delay_live);  // the engine's value again
  EXPECT_EQ(redraws, 1);
}

TEST_F(MainViewTest, TheTimerTicksOnItsOwn) {
  auto view = make_view();
  // No tick is run by hand; processing events is enough for the timer to advance the count.
  EXPECT_TRUE(process_until([&] { return view->tick_count() >= 3; }));
}

TEST(TickRules, PeriodicBlockEveryFifteenthTickAcrossTheWrap) {
  // The tick after 0 is 1, so the first tick of a view does not run the block.
  EXPECT_FALSE(runs_periodic_block(next_tick(0)));
  EXPECT_FALSE(runs_periodic_block(14));
  EXPECT_TRUE(runs_periodic_block(15));
  EXPECT_TRUE(runs_periodic_block(30));
  // 4294967295 is divisible by 15, and so is the 0 that follows it.
  EXPECT_TRUE(runs_periodic_block(UINT32_MAX));
  // The counter wraps to 0, so two neighbouring ticks run the block here. That costs one extra
  // copy and breaks no rule.
  EXPECT_EQ(next_tick(UINT32_MAX), 0u);
  EXPECT_TRUE(runs_periodic_block(next_tick(UINT32_MAX)));
}

TEST_F(MainViewTest, RefreshWhileAListingRunsIsIgnored) {
  // Holds the first listing open for as long as the test needs. It is declared before the view, so
  // it still exists while the view is being destroyed.
  std::latch release(1);
  auto deps = fakes_.deps();
  // Atomic because the listing runs on another thread than the checks.
  std::atomic<int> listings = 0;
  deps.list_sources = [&] {
    ++listings;
    release.wait();
    return std::vector<media::SourceEntry>{};
  };
  MainView view(window_, deps);
  EXPECT_TRUE(view.sources_loading());
  view.refresh_sources();
  view.refresh_sources();
  // Has to come before the wait below, since the listing cannot end until the latch is open. An
  // opened latch stays open, so the second listing passes straight through.
  release.count_down();
  ASSERT_TRUE(process_until([&] { return !view.sources_loading(); }));
  EXPECT_EQ(listings.load(), 1);
  // Loading has ended, so this refresh is no longer ignored and starts the second listing.
  view.refresh_sources();
  ASSERT_TRUE(process_until([&] { return !view.sources_loading(); }));
  EXPECT_EQ(listings.load(), 2);
}

TEST_F(MainViewTest, ManyWakeUpsBetweenTwoRedrawsCauseOne) {
  auto view = make_view();
  const auto before = view->preview()->redraws();
  // The callback the engine uses to wake the view; it is called from a foreign thread here, as a
  // real engine would do.
  const auto notify = fakes_.engine->notify();
  std::thread engine_thread([&] {
    for (int i = 0; i < 1000; ++i) notify();
  });
  // All 1000 calls are over before this thread handles an event, so they meet one pending redraw
  // and add no more.
  engine_thread.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(view->preview()->redraws(), before + 1);
  // The redraw has been handled, so a further wake-up has to ask for a new one; otherwise the
  // preview would stop after its first frame.
  notify();
  QCoreApplication::processEvents();
  EXPECT_EQ(view->preview()->redraws(), before + 2);
}

TEST_F(MainViewTest, HotkeysAreAppliedAtStartAndAgainOnlyWhenABindingChanges) {
  // In the order blackout, protection, dump. The mouse binding is kept apart from the registered
  // keys, so two keys are left and Dump moves up to index 1.
  fakes_.stored.hotkeys = {"Alt+Shift+KeyB", "Mouse4", "Alt+Shift+KeyD"};
  auto view = make_view();
  auto& registry = view->hotkey_registry();
  ASSERT_EQ(registry.registered.size(), 2u);
  EXPECT_EQ(registry.registered[1].action, HotkeyAction::Dump);
  ASSERT_EQ(registry.mouse_bindings.size(), 1u);
  EXPECT_EQ(registry.mouse_bindings[0].button, 4);
  EXPECT_EQ(fakes_.journal->mouse_thread_starts, 1);

  fakes_.journal->hotkey_calls.clear();
  // The threshold has nothing to do with the bindings, so the keys are not given up and taken
  // again.
  view->change_settings([](core::Settings& settings) { settings.threshold = 0.5f; });
  EXPECT_TRUE(fakes_.journal->hotkey_calls.empty());
  view->change_settings([](core::Settings& settings) { settings.hotkeys.dump = "Mouse5"; });
  EXPECT_EQ(fakes_.journal->hotkey_calls.size(), 3u);  // two unregistered, the blackout key again
  ASSERT_EQ(registry.registered.size(), 1u);
  // Mouse4 and the new Mouse5; neither needs a call to the hotkey manager.
  EXPECT_EQ(registry.mouse_bindings.size(), 2u);
}

TEST_F(MainViewTest, NoHotkeyManagerWarnsOnceAndKeepsMouseBindings) {
  fakes_.hotkeys_available = false;
  fakes_.stored.hotkeys.protection = "Mouse3";
  core::CapturedLog log;
  auto view = make_view();
  // One warning for the missing manager, not one for each key that could not be registered.
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Globale Hotkeys nicht verfügbar: keine Verbindung zum X-Server"), 1u);
  EXPECT_TRUE(view->hotkey_registry().registered.empty());
  ASSERT_EQ(view->hotkey_registry().mouse_bindings.size(), 1u);
  // Buttons come from a source of their own, so this press still reaches the action and switches
  // protection off.
  fakes_.mouse_codes = {3};
  view->run_tick();
  EXPECT_FALSE(view->live_settings().protection_enabled);
}

TEST_F(MainViewTest, ClickingAHotkeyRowStartsMovesAndStopsRecording) {
  auto view = make_view();
  // The value for the interface is an index, and -1 stands for no recording.
  EXPECT_EQ(view->recording_hotkey_value(), -1);
  view->toggleHotkeyRecording(0);
  EXPECT_EQ(view->recording_hotkey(), HotkeyAction::Blackout);
  // A click on another row moves the recording there, while a second click on the same row ends
  // it.
  view->toggleHotkeyRecording(2);
  EXPECT_EQ(view->recording_hotkey(), HotkeyAction::Dump);
  view->toggleHotkeyRecording(2);
  EXPECT_EQ(view->recording_hotkey(), std::nullopt);
  // An index without an action is ignored and starts nothing.
  view->toggleHotkeyRecording(7);
  EXPECT_EQ(view->recording_hotkey(), std::nullopt);
}

TEST_F(MainViewTest, RecordingAKeyBindsItThroughTheSettingsSequence) {
  auto view = make_view();
  int redraws = 0;
  QObject::connect(view.get(), &MainView::changed, [&] { ++redraws; });
  // Not recording: the key is not the view's.
  EXPECT_FALSE(view->onHotkeyCaptureKey(Qt::Key_F12, Qt::AltModifier, ""));
  EXPECT_EQ(redraws, 0);

  view->toggle_hotkey_recording(HotkeyAction::Dump);
  // Starting the recording has redrawn the view, so the count begins again for the ignored keys.
  redraws = 0;
  // Shift alone is not enough: ignored, no redraw, recording goes on; so is an unmappable key.
  EXPECT_TRUE(view->onHotkeyCaptureKey(Qt::Key_F12, Qt::ShiftModifier, ""));
  EXPECT_TRUE(view->onHotkeyCaptureKey(Qt::Key_Left, Qt::AltModifier, ""));
  EXPECT_EQ(redraws, 0);
  // A keypad key is refused too, but the cap says why: one redraw, however often it is pressed.
  EXPECT_FALSE(view->keypad_refused());
  EXPECT_TRUE(view->onHotkeyCaptureKey(Qt::Key_7, Qt::AltModifier | Qt::KeypadModifier, "7"));
  EXPECT_TRUE(view->onHotkeyCaptureKey(Qt::Key_End, Qt::AltModifier | Qt::KeypadModifier, ""));
  EXPECT_EQ(redraws, 1);
  EXPECT_TRUE(view->keypad_refused());
  EXPECT_EQ(view->recording_hotkey(), HotkeyAction::Dump);
  redraws = 0;
  // Escape cancels without a change.
  fakes_.journal->saved.clear();
  // Escape cancels even with a modifier held, so it is not taken as the combination Alt+Escape.
  view->onHotkeyCaptureKey(Qt::Key_Escape, Qt::AltModifier, "");
  EXPECT_EQ(view->recording_hotkey(), std::nullopt);
  EXPECT_EQ(redraws, 1);
  EXPECT_TRUE(fakes_.journal->saved.empty());
  EXPECT_EQ(view->live_settings().hotkeys.dump, "Alt+Shift+KeyD");

  view->toggle_hotkey_recording(HotkeyAction::Dump);
  EXPECT_FALSE(view->keypad_refused());  // a new recording asks for keys again
  // Cleared so that the one command below is known to come from the new binding.
  fakes_.journal->commands.clear();
  view->onHotkeyCaptureKey(Qt::Key_F12, Qt::AltModifier, "");
  EXPECT_EQ(view->recording_hotkey(), std::nullopt);
  EXPECT_EQ(view->live_settings().hotkeys.dump, "Alt+F12");
  ASSERT_FALSE(fakes_.journal->saved.empty());
  EXPECT_EQ(fakes_.journal->saved.back().hotkeys.dump, "Alt+F12");
  EXPECT_THAT(command_names(fakes_.journal->commands), ElementsAre("UpdateSettings"));
  // The old key was given up when the new one was taken, so there are still three. Dump is the
  // last, and its id must equal that of the parsed text for a press to find it.
  ASSERT_EQ(view->hotkey_registry().registered.size(), 3u);
  EXPECT_EQ(view->hotkey_registry().registered[2].id, hotkeys::parse_hotkey("Alt+F12")->id());

  view->toggle_hotkey_recording(HotkeyAction::Blackout);
  // The stored text has a fixed order of modifiers, Control, Alt, Shift, Super, and Qt's Meta is
  // written as Super.
  view->onHotkeyCaptureKey(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier,
                           "A");
  EXPECT_EQ(view->live_settings().hotkeys.blackout, "Control+Alt+Shift+Super+KeyA");
}

TEST_F(MainViewTest, AMouseButtonPressedWhileRecordingBecomesTheBinding) {
  auto view = make_view();
  int redraws = 0;
  QObject::connect(view.get(), &MainView::changed, [&] { ++redraws; });
  // Outside a recording a button is an ordinary click and changes no binding.
  view->recordMouseButton(Qt::MiddleButton);
  EXPECT_EQ(redraws, 0);
  EXPECT_EQ(view->live_settings().hotkeys.blackout, "Alt+Shift+KeyB");

  view->toggle_hotkey_recording(HotkeyAction::Protection);
  // The left button cannot be bound, since it is needed for clicking; the recording goes on and
  // waits for another button.
  view->recordMouseButton(Qt::LeftButton);
  EXPECT_EQ(view->recording_hotkey(), HotkeyAction::Protection);
  // Qt names the button, the setting numbers it: Back becomes Mouse4, Forward Mouse5 and Middle
  // Mouse3.
  view->recordMouseButton(Qt::BackButton);
  EXPECT_EQ(view->recording_hotkey(), std::nullopt);
  EXPECT_EQ(view->live_settings().hotkeys.protection, "Mouse4");
  EXPECT_EQ(fakes_.journal->saved.back().hotkeys.protection, "Mouse4");
  // Protection has moved from the keys to the mouse list, which was empty before.
  ASSERT_EQ(view->hotkey_registry().mouse_bindings.size(), 1u);
  EXPECT_EQ(view->hotkey_registry().mouse_bindings[0].action, HotkeyAction::Protection);

  view->toggle_hotkey_recording(HotkeyAction::Dump);
  view->recordMouseButton(Qt::ForwardButton);
  EXPECT_EQ(view->live_settings().hotkeys.dump, "Mouse5");
  view->toggle_hotkey_recording(HotkeyAction::Blackout);
  view->recordMouseButton(Qt::MiddleButton);
  EXPECT_EQ(view->live_settings().hotkeys.blackout, "Mouse3");
}

}  // namespace
}  // namespace veilcaster::view
