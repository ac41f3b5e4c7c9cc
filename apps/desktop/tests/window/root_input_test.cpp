// The root element's listeners with real X input: keys and the middle, back and forward
// buttons reach hotkey recording, under the US, German and Dvorak layouts, and what is recorded
// is what fires.
#include <gtest/gtest.h>

#include "hotkeys/hotkey_manager.hpp"
#include "veilcaster/core/log.hpp"
#include "window/window_fixture.hpp"
#include "x11/x_test_client.hpp"

namespace veilcaster::view {
namespace {

using namespace veilcaster::testing_x11;
using window_testing::MainWindowFixture;

class RootInputTest : public MainWindowFixture {
 protected:
  RootInputTest() {
    // The system's hotkeys, so recording reads the layout and the recorded binding is grabbed.
    adjust_deps = [this](MainViewDeps& deps) {
      deps.open_hotkeys = [tx = events_.first] { return hotkeys::open_system_hotkeys(tx); };
      deps.take_hotkey_events = [rx = events_.second]() mutable {
        std::vector<hotkeys::HotkeyEvent> taken;
        while (auto event = rx.try_recv()) taken.push_back(*event);
        return taken;
      };
    };
  }

  // The window on the X display with the keyboard: keys typed through XTest reach it.
  void open_focused() {
    ASSERT_TRUE(x_.ok());
    open();
    window_->requestActivate();
    ASSERT_TRUE(fakes::process_until([&] { return window_->isActive(); }));
  }

  // Starts recording a slot as the user does: a click on its key chip.
  void start_recording(const char* chip) {
    click(chip);
    ASSERT_TRUE(view_->recording_hotkey().has_value()) << chip;
    const std::string cap = std::string(chip) + "-cap";
    ASSERT_TRUE(fakes::process_until([&] { return item(cap.c_str()) && item(cap.c_str())->isVisible(); }));
  }

  // Waits until the settings hold `binding` for the slot.
  bool bound(const std::string& (*slot)(const core::Hotkeys&), const std::string& binding) {
    return fakes::process_until([&] { return slot(view_->live_settings().hotkeys) == binding; });
  }
  static const std::string& blackout(const core::Hotkeys& h) { return h.blackout; }
  static const std::string& protection(const core::Hotkeys& h) { return h.protection; }
  static const std::string& dump(const core::Hotkeys& h) { return h.dump; }

  // The key chip's text as drawn: the keycap's, or the recording cap's while it shows.
  QString chip_text(const char* chip) {
    const std::string keycap = std::string(chip) + "-keycap", cap = std::string(chip) + "-cap";
    if (QQuickItem* shown = item(keycap.c_str()); shown && shown->isVisible()) return text_of(keycap.c_str());
    if (QQuickItem* shown = item(cap.c_str()); shown && shown->isVisible()) return text_of((cap + "-text").c_str());
    return {};
  }

  XTestClient x_;
  LayoutRestorer restore_;
  std::pair<core::Sender<hotkeys::HotkeyEvent>, core::Receiver<hotkeys::HotkeyEvent>> events_ =
      core::unbounded<hotkeys::HotkeyEvent>();
};

TEST_F(RootInputTest, RecordingTakesKeysTypedOnTheKeyboardAndTheDigitUnderShift) {
  open_focused();
  start_recording("hk-Blackout");
  // Shift alone is not enough and the keypad is refused with a reason; recording goes on.
  x_.type({kShiftLeft, kKeyZ});
  x_.type({kAltLeft, kKeypad1});
  ASSERT_TRUE(fakes::process_until([&] {
    return chip_text("hk-Blackout") == "Keypad keys can't be used – press another key";
  })) << chip_text("hk-Blackout").toStdString();
  EXPECT_EQ(view_->recording_hotkey(), hotkeys::HotkeyAction::Blackout);
  // Alt+Shift+1 types "!", and is recorded as the key it is.
  x_.type({kAltLeft, kShiftLeft, kDigit1});
  ASSERT_TRUE(bound(blackout, "Alt+Shift+Digit1"));
  EXPECT_EQ(view_->recording_hotkey(), std::nullopt);
  EXPECT_TRUE(fakes::process_until([&] { return chip_text("hk-Blackout") == "Alt+Shift+1"; }))
      << chip_text("hk-Blackout").toStdString();

  // And it fires: the grab sits on the key that was pressed.
  x_.type({kAltLeft, kShiftLeft, kDigit1});
  EXPECT_TRUE(fakes::process_until([&] { return view_->blackout_active(); }));
}

TEST_F(RootInputTest, WithAGermanLayoutTheKeyLabelledZIsRecordedShownAndFired) {
  ASSERT_TRUE(set_keyboard_layout("de"));
  open_focused();
  start_recording("hk-Protection");
  x_.type({kAltLeft, kShiftLeft, kKeyY});  // where a US keyboard has Y, a German one has Z
  ASSERT_TRUE(bound(protection, "Alt+Shift+KeyZ"));
  EXPECT_TRUE(fakes::process_until([&] { return chip_text("hk-Protection") == "Alt+Shift+Z"; }));

  // The key labelled Y does nothing; the one labelled Z switches protection off. Keys are
  // handled in order: once the blackout pressed last is in, both have been.
  core::CapturedLog log;
  x_.type({kAltLeft, kShiftLeft, kKeyZ});
  x_.type({kAltLeft, kShiftLeft, kKeyY});
  x_.type({kAltLeft, kShiftLeft, kKeyB});
  ASSERT_TRUE(fakes::process_until([&] { return view_->blackout_active(); }));
  EXPECT_FALSE(view_->live_settings().protection_enabled);
  EXPECT_EQ(log.count(core::LogLevel::Info, "Hotkey: Protection"), 1u);
}

TEST_F(RootInputTest, WithDvorakTheKeycapsLetterIsTheKeyThatBlacksOut) {
  ASSERT_TRUE(set_keyboard_layout("us -variant dvorak"));
  open_focused();
  EXPECT_EQ(chip_text("hk-Blackout"), "Alt+Shift+B");
  core::CapturedLog log;
  x_.type({kAltLeft, kShiftLeft, kKeyB});  // types x in Dvorak: nothing
  x_.type({kAltLeft, kShiftLeft, kKeyN});  // types b
  x_.type({kAltLeft, kShiftLeft, kKeyR});  // types p: protection, pressed last
  ASSERT_TRUE(fakes::process_until([&] { return !view_->live_settings().protection_enabled; }));
  EXPECT_TRUE(view_->blackout_active());
  EXPECT_EQ(log.count(core::LogLevel::Info, "Hotkey: Blackout"), 1u);
}

TEST_F(RootInputTest, KeysTypedOnTheKeyboardGoIntoTheWatchedTermInput) {
  open_focused();
  view_->toggle_hotkey_recording(hotkeys::HotkeyAction::Dump);
  click("term-input");  // ends the recording; the keys now go to the input
  ASSERT_EQ(view_->term_input(), std::string());
  constexpr std::uint8_t kA = 38, kN = 57, kBackspace = 22, kEnter = 36;
  x_.type({kA});
  x_.type({kN});
  x_.type({kN});
  x_.type({kA});
  x_.type({kA});
  x_.type({kBackspace});
  ASSERT_TRUE(fakes::process_until([&] { return view_->term_input() == std::string("anna"); }))
      << view_->term_input().value_or("(none)");
  EXPECT_EQ(view_->recording_hotkey(), std::nullopt);
  x_.type({kEnter});
  ASSERT_TRUE(fakes::process_until([&] { return !view_->live_settings().text_terms.empty(); }));
  EXPECT_EQ(view_->live_settings().text_terms, std::vector<std::string>{"anna"});
  EXPECT_EQ(view_->live_settings().hotkeys.dump, "Alt+Shift+KeyD");  // nothing was recorded
}

TEST_F(RootInputTest, MiddleBackAndForwardPressesOverTheWindowBindTheRecordedSlot) {
  open_focused();
  const QPointF over_preview = centre_of("preview");
  x_.move_pointer(static_cast<std::int16_t>(over_preview.x()), static_cast<std::int16_t>(over_preview.y()));
  fakes_.journal->saved.clear();
  x_.click(2);  // nothing is being recorded: nothing happens
  fakes::process_until([] { return false; }, 200);
  EXPECT_TRUE(fakes_.journal->saved.empty());

  const struct {
    const char* chip;
    std::uint8_t x_button;
    const std::string& (*slot)(const core::Hotkeys&);
    const char* binding;
    const char* shown;
  } cases[] = {
      {"hk-Blackout", 2, blackout, "Mouse3", "Middle click"},
      {"hk-Protection", 8, protection, "Mouse4", "Mouse 4"},
      {"hk-Dump", 9, dump, "Mouse5", "Mouse 5"},
  };
  for (const auto& c : cases) {
    start_recording(c.chip);
    x_.move_pointer(static_cast<std::int16_t>(over_preview.x()), static_cast<std::int16_t>(over_preview.y()));
    x_.click(c.x_button);
    ASSERT_TRUE(bound(c.slot, c.binding)) << c.chip;
    EXPECT_EQ(view_->recording_hotkey(), std::nullopt);
    EXPECT_TRUE(fakes::process_until([&] { return chip_text(c.chip) == c.shown; })) << c.chip;
  }
}

}  // namespace
}  // namespace veilcaster::view
