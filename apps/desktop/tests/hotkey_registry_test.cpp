// Applying the three hotkey texts: keyboard combinations go to the system in binding order,
// mouse-button names to the mouse-button thread; failures are logged and stay inactive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hotkeys/hotkey_registry.hpp"
#include "hotkeys/press_queues.hpp"
#include "veilcaster/core/log.hpp"
#include "view_fixture.hpp"

namespace veilcaster::hotkeys {
namespace {

using ::testing::ElementsAre;
using view::fakes::Journal;
using view::fakes::RecordingHotkeys;

// Checks how a HotkeyRegistry turns three binding texts, in the order blackout, protection, dump,
// into system registrations and mouse-button bindings. The registry is built on a recording
// manager, or on none, and apply() is called one or more times. Results are read from the
// registry's lists, from the journal shared with the fake manager and from the captured log.
// id_of() formats a combination's identifier as the journal writes it, so expected calls can be
// spelled as hotkey texts. The last test covers the bounded queue for mouse-button codes.
std::string id_of(std::string_view text) { return fmt::format("{:#x}", parse_hotkey(text)->id()); }

// Reduces the bindings to plain pairs in their stored order, so that ElementsAre can compare
// button and action together.
std::vector<std::pair<std::uint8_t, HotkeyAction>> buttons(const HotkeyRegistry& registry) {
  std::vector<std::pair<std::uint8_t, HotkeyAction>> result;
  for (const auto& binding : registry.mouse_bindings) result.emplace_back(binding.button, binding.action);
  return result;
}

class HotkeyRegistryTest : public ::testing::Test {
 protected:
  // Combinations listed in `taken` are refused by the fake manager as if another program held
  // them. The callback captures the fixture, so the registry must not outlive the test.
  HotkeyRegistry make(std::vector<std::string> taken = {}) {
    return HotkeyRegistry(std::make_unique<RecordingHotkeys>(journal_, std::move(taken)),
                          [this] { ++journal_->mouse_thread_starts; });
  }
  // Shared because the manager moves into the registry; the fixture keeps its own pointer to read
  // what was recorded.
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
};

TEST_F(HotkeyRegistryTest, RegistersInBindingOrderAndUnregistersBeforeTheNextApply) {
  auto registry = make();
  registry.apply(core::Hotkeys{});
  ASSERT_EQ(registry.registered.size(), 3u);
  EXPECT_EQ(registry.registered[0].action, HotkeyAction::Blackout);
  EXPECT_EQ(registry.registered[0].id, parse_hotkey("Alt+Shift+KeyB")->id());
  EXPECT_EQ(registry.registered[1].action, HotkeyAction::Protection);
  EXPECT_EQ(registry.registered[2].action, HotkeyAction::Dump);

  // Drops the calls of the first apply, so the comparison below sees only those of the second.
  journal_->hotkey_calls.clear();
  registry.apply({"Control+KeyB", "Mouse4", "Alt+Shift+KeyD"});
  // All three old combinations are released before any new one is requested. Alt+Shift+KeyD is in
  // both sets and is still unregistered and registered again, not kept.
  EXPECT_THAT(journal_->hotkey_calls,
              ElementsAre("unregister " + id_of("Alt+Shift+KeyB"), "unregister " + id_of("Alt+Shift+KeyP"),
                          "unregister " + id_of("Alt+Shift+KeyD"), "register " + id_of("Control+KeyB"),
                          "register " + id_of("Alt+Shift+KeyD")));
  ASSERT_EQ(registry.registered.size(), 2u);
  // The mouse binding leaves no gap in this list: Dump moves up to index 1, so a position does not
  // identify an action.
  EXPECT_EQ(registry.registered[1].action, HotkeyAction::Dump);
  EXPECT_THAT(buttons(registry), ElementsAre(std::pair{std::uint8_t{4}, HotkeyAction::Protection}));
}

TEST_F(HotkeyRegistryTest, MouseNamesAreExactAndOneButtonMayServeTwoSlots) {
  auto registry = make();
  core::CapturedLog log;
  registry.apply({"Mouse4", "Mouse4", "mouse3"});
  EXPECT_THAT(buttons(registry), ElementsAre(std::pair{std::uint8_t{4}, HotkeyAction::Blackout},
                                             std::pair{std::uint8_t{4}, HotkeyAction::Protection}));
  // Lower case is no mouse name: the parser refuses it.
  EXPECT_TRUE(registry.registered.empty());
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Hotkey mouse3 ungültig: unbekannte Taste mouse3"), 1u);
  // The callback ran once for each of the two Mouse4 bindings; the refused mouse3 did not trigger
  // it.
  EXPECT_EQ(journal_->mouse_thread_starts, 2);  // the thread itself starts only once (mouse_buttons.cpp)

  // Removing the mouse bindings leaves none behind.
  registry.apply({"Mouse5", "Alt+KeyP", "Alt+KeyD"});
  // The defaults hold only keyboard combinations, so a leftover Mouse5 would show that apply()
  // adds to the old list without emptying it.
  registry.apply(core::Hotkeys{});
  EXPECT_TRUE(registry.mouse_bindings.empty());
}

TEST_F(HotkeyRegistryTest, ATakenOrInvalidBindingIsLoggedAndTheOthersStillWork) {
  auto registry = make({"Alt+Shift+KeyP"});
  core::CapturedLog log;
  // The second text parses but is refused by the manager, the third already fails in the parser;
  // each gets its own wording in the log.
  registry.apply({"Alt+Shift+KeyB", "Alt+Shift+KeyP", "Alt+Shift+F0"});
  ASSERT_EQ(registry.registered.size(), 1u);
  EXPECT_EQ(registry.registered[0].action, HotkeyAction::Blackout);
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Hotkey Alt+Shift+KeyP belegt: von einem anderen Programm registriert"),
            1u);
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Hotkey Alt+Shift+F0 ungültig: unbekannte Taste F0"), 1u);
  for (const auto& entry : log.entries()) EXPECT_EQ(entry.target, "veilcaster::hotkeys");
  // Logged once per apply.
  registry.apply({"Alt+Shift+KeyB", "Alt+Shift+KeyP", "Alt+Shift+F0"});
  // The captured log spans both applies, one refusal in each, and count() matches part of a
  // message.
  EXPECT_EQ(log.count(core::LogLevel::Warn, "belegt"), 2u);
}

TEST_F(HotkeyRegistryTest, WithoutAManagerOnlyMouseBindingsWork) {
  core::CapturedLog log;
  // A failed manager result still yields a registry; its error text ends up in the warning.
  auto registry = HotkeyRegistry::create(core::fail("keine Verbindung zum X-Server (Fehler 5)"),
                                         [this] { ++journal_->mouse_thread_starts; });
  EXPECT_FALSE(registry.has_manager());
  EXPECT_EQ(
      log.count(core::LogLevel::Warn, "Globale Hotkeys nicht verfügbar: keine Verbindung zum X-Server (Fehler 5)"), 1u);
  registry.apply({"Alt+Shift+KeyB", "Mouse3", "nonsense"});
  EXPECT_TRUE(registry.registered.empty());
  EXPECT_THAT(buttons(registry), ElementsAre(std::pair{std::uint8_t{3}, HotkeyAction::Protection}));
  // The one entry is the warning from create(). Even "nonsense" adds none, although with a manager
  // an unparsable text is logged.
  EXPECT_EQ(log.entries().size(), 1u);  // keyboard bindings are skipped silently
}

TEST(MouseQueue, HoldsAtMostSixtyFourCodes) {
  MouseQueue queue;
  // The codes cycle through 3, 4, 5: i = 63 gives 3 + 0 = 3 and i = 64 gives 3 + 1 = 4.
  for (int i = 0; i < 65; ++i) queue.push(static_cast<std::uint8_t>(3 + i % 3));
  const auto codes = queue.take_all();
  ASSERT_EQ(codes.size(), 64u);
  EXPECT_EQ(codes[0], 3);
  EXPECT_EQ(codes[63], 3);  // the 64th press was a 3; the 65th (a 4) is lost
  EXPECT_TRUE(queue.take_all().empty());
  // Taking the codes frees the space, so a queue that was full accepts presses again.
  queue.push(5);
  EXPECT_THAT(queue.take_all(), ElementsAre(5));
}

}  // namespace
}  // namespace veilcaster::hotkeys
