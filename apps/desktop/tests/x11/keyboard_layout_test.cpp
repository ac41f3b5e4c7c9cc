// Hotkeys under other keyboard layouts: a letter or digit fires on the key that types it in the
// layout in use, and moves with it when the layout changes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "hotkeys/hotkey_manager.hpp"
#include "view_fixture.hpp"
#include "x_test_client.hpp"

namespace veilcaster::hotkeys {
namespace {

using namespace veilcaster::testing_x11;

class KeyboardLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    ASSERT_TRUE(x_.ok());
    auto manager = open_system_hotkeys(tx_);
    ASSERT_TRUE(manager) << manager.error().full();
    manager_ = std::move(*manager);
    ASSERT_TRUE(manager_->register_hotkey(sentinel_));
  }

  // The hotkeys that fire, in order, for `keys` typed with Alt and Shift held. A sentinel
  // hotkey is typed last; keys are handled in order, so once its press is in, every press the
  // keys caused is too.
  std::vector<std::uint32_t> presses_for(std::initializer_list<std::uint8_t> keys) {
    for (const auto key : keys) x_.type({kAltLeft, kShiftLeft, key});
    x_.type({kAltLeft, kShiftLeft, kF5});
    std::vector<std::uint32_t> ids;
    bool ended = false;
    view::fakes::process_until([&] {
      while (!ended) {
        auto event = rx_.try_recv();
        if (!event) break;
        if (!event->pressed) continue;
        if (event->id == sentinel_.id()) {
          ended = true;
        } else {
          ids.push_back(event->id);
        }
      }
      return ended;
    });
    EXPECT_TRUE(ended) << "the sentinel never fired";
    return ids;
  }

  // After a layout change the grabs move once the server's notice is read: until then a press
  // may still go to the old key, so the new one is pressed until it fires.
  bool fires_soon(std::uint8_t key) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (!presses_for({key}).empty()) return true;
    }
    return false;
  }

  XTestClient x_;
  LayoutRestorer restore_;
  std::pair<core::Sender<HotkeyEvent>, core::Receiver<HotkeyEvent>> channel_ = core::unbounded<HotkeyEvent>();
  core::Sender<HotkeyEvent>& tx_ = channel_.first;
  core::Receiver<HotkeyEvent>& rx_ = channel_.second;
  std::unique_ptr<HotkeyManager> manager_;
  const Hotkey sentinel_ = *parse_hotkey("Alt+Shift+F5");  // no letter: the same key in every layout
};

TEST_F(KeyboardLayoutTest, GermanZIsTheKeyThatTypesZAndMovesBackWithTheLayout) {
  ASSERT_TRUE(set_keyboard_layout("de"));
  const auto hotkey = *parse_hotkey("Alt+Shift+KeyZ");
  ASSERT_TRUE(manager_->register_hotkey(hotkey));
  // The key labelled Z on a German keyboard is where a US one has Y; the one labelled Y does
  // nothing.
  EXPECT_TRUE(presses_for({kKeyZ}).empty());
  EXPECT_EQ(presses_for({kKeyY}), std::vector<std::uint32_t>{hotkey.id()});

  ASSERT_TRUE(set_keyboard_layout("us"));
  ASSERT_TRUE(fires_soon(kKeyZ));
  EXPECT_TRUE(presses_for({kKeyY}).empty());
}

TEST_F(KeyboardLayoutTest, DvorakBFiresWhereTheLayoutPutsB) {
  ASSERT_TRUE(set_keyboard_layout("us -variant dvorak"));
  // Registered right after the switch, perhaps before its notice is read: it ends up on B anyway.
  const auto blackout = *parse_hotkey("Alt+Shift+KeyB");
  ASSERT_TRUE(manager_->register_hotkey(blackout));
  // The key under US "b" types x in Dvorak; B is under US "n".
  EXPECT_TRUE(presses_for({kKeyB}).empty());
  EXPECT_EQ(presses_for({kKeyN}), std::vector<std::uint32_t>{blackout.id()});
  EXPECT_EQ(manager_->key_at(kKeyB), (Key{KeyKind::Letter, 'x' - 'a'}));
  EXPECT_EQ(manager_->key_at(kKeyN), (Key{KeyKind::Letter, 'b' - 'a'}));
}

TEST_F(KeyboardLayoutTest, DigitsStayOnTheirKeysAndTheKeypadTypesNoDigit) {
  const auto one = *parse_hotkey("Alt+Shift+Digit1");
  ASSERT_TRUE(manager_->register_hotkey(one));
  EXPECT_TRUE(presses_for({kKeypad1}).empty());
  EXPECT_EQ(presses_for({kDigit1}), std::vector<std::uint32_t>{one.id()});
  EXPECT_EQ(manager_->key_at(kDigit1), (Key{KeyKind::Digit, 1}));  // what Shift+1 stands on
  EXPECT_EQ(manager_->key_at(kKeypad1), std::nullopt);
}

}  // namespace
}  // namespace veilcaster::hotkeys
