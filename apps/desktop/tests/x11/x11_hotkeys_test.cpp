// Keyboard hotkeys and mouse buttons on a real X server, driven through XTest.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <stop_token>
#include <thread>

#include "hotkeys/hotkey_manager.hpp"
#include "hotkeys/mouse_buttons.hpp"
#include "veilcaster/core/log.hpp"
#include "view_fixture.hpp"
#include "x_test_client.hpp"

namespace veilcaster::hotkeys {
namespace {

using namespace veilcaster::testing_x11;
using ::testing::ElementsAre;

// The virtual X server resets itself when its last client leaves and refuses connections for a
// moment; one connection held for the whole run keeps it from doing that between tests.
class KeepServerUp final : public ::testing::Environment {
 public:
  void SetUp() override { client_ = std::make_unique<XTestClient>(); }
  void TearDown() override { client_.reset(); }

 private:
  std::unique_ptr<XTestClient> client_;
};
[[maybe_unused]] ::testing::Environment* const keep_server_up = ::testing::AddGlobalTestEnvironment(new KeepServerUp);

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X display";
    ASSERT_TRUE(x_.ok());
  }

  // Runs the event loop (where the key grab's socket is read) until `done` holds.
  template <class Predicate>
  static bool wait_for(Predicate done) {
    return view::fakes::process_until(done);
  }

  XTestClient x_;
};

std::vector<HotkeyEvent> drain(core::Receiver<HotkeyEvent>& rx) {
  std::vector<HotkeyEvent> events;
  while (auto event = rx.try_recv()) events.push_back(*event);
  return events;
}

TEST_F(X11Test, AKeyPressReachesTheTickAsItsActionAlsoWithNumLockOn) {
  auto [tx, rx] = core::unbounded<HotkeyEvent>();
  view::fakes::Fakes fakes;
  auto deps = fakes.deps();
  deps.open_hotkeys = [tx = tx] { return open_system_hotkeys(tx); };
  deps.take_hotkey_events = [rx = rx]() mutable { return drain(rx); };
  QWindow window;
  view::MainView view(window, deps);
  ASSERT_EQ(view.hotkey_registry().registered.size(), 3u);

  core::CapturedLog log;
  x_.type({kAltLeft, kShiftLeft, kKeyB});
  ASSERT_TRUE(wait_for([&] { return view.blackout_active(); }));
  EXPECT_EQ(log.count(core::LogLevel::Info, "Hotkey: Blackout"), 1u);

  x_.type({kNumLock});  // NumLock on: its modifier bit is set in every key event from now on
  x_.type({kAltLeft, kShiftLeft, kKeyP});
  ASSERT_TRUE(wait_for([&] { return !view.live_settings().protection_enabled; }));
  x_.type({kNumLock});
  EXPECT_EQ(log.count(core::LogLevel::Info, "Hotkey: Protection"), 1u);
  EXPECT_TRUE(view.blackout_active());

  // Without both modifiers the key is no hotkey.
  x_.type({kAltLeft, kKeyB});
  x_.type({kAltLeft, kShiftLeft, kKeyB});
  ASSERT_TRUE(wait_for([&] { return !view.blackout_active(); }));
  EXPECT_EQ(log.count(core::LogLevel::Info, "Hotkey: Blackout"), 2u);
}

TEST_F(X11Test, AHeldKeyIsOnePressUntilItIsReleased) {
  auto [tx, rx] = core::unbounded<HotkeyEvent>();
  auto manager = open_system_hotkeys(tx);
  ASSERT_TRUE(manager) << manager.error().full();
  const auto hotkey = *parse_hotkey("Alt+Shift+KeyB");
  ASSERT_TRUE((*manager)->register_hotkey(hotkey));

  std::vector<HotkeyEvent> events;
  x_.key(kAltLeft, true);
  x_.key(kShiftLeft, true);
  for (int i = 0; i < 3; ++i) x_.key(kKeyB, true);  // the second and third are repeats of a held key
  x_.key(kShiftLeft, false);                          // modifiers may go up first
  x_.key(kKeyB, false);
  x_.key(kAltLeft, false);
  x_.sync();
  ASSERT_TRUE(wait_for([&] {
    for (const auto& event : drain(rx)) events.push_back(event);
    return events.size() >= 2;
  }));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, hotkey.id());
  EXPECT_TRUE(events[0].pressed);
  EXPECT_EQ(events[1].id, hotkey.id());
  EXPECT_FALSE(events[1].pressed);
}

TEST_F(X11Test, ACombinationAnotherProgramHoldsIsReportedAndTheOthersWork) {
  ASSERT_TRUE(x_.grab_key(kKeyP, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT));
  auto [tx, rx] = core::unbounded<HotkeyEvent>();
  core::CapturedLog log;
  auto registry = HotkeyRegistry::create(open_system_hotkeys(tx), {});
  ASSERT_TRUE(registry.has_manager());
  registry.apply(core::Hotkeys{});
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Hotkey Alt+Shift+KeyP belegt: von einem anderen Programm registriert"),
            1u);
  ASSERT_EQ(registry.registered.size(), 2u);
  EXPECT_EQ(registry.registered[0].action, HotkeyAction::Blackout);
  EXPECT_EQ(registry.registered[1].action, HotkeyAction::Dump);

  // X would let us grab our own key twice; the second registration is refused all the same.
  XTestClient ours;
  auto manager = open_system_hotkeys(tx);
  ASSERT_TRUE(manager);
  const auto hotkey = *parse_hotkey("Control+Alt+F5");
  ASSERT_TRUE((*manager)->register_hotkey(hotkey));
  const auto again = (*manager)->register_hotkey(hotkey);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().full(), "bereits registriert");

  // Unregistering and closing the manager give the combinations back.
  (*manager)->unregister_hotkey(hotkey);
  EXPECT_TRUE(ours.grab_key(71 /* F5 */, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
  manager->reset();
  registry = HotkeyRegistry();
  EXPECT_TRUE(ours.grab_key(kKeyD, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT));
  EXPECT_TRUE(ours.grab_key(kKeyD, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2));
}

TEST_F(X11Test, MiddleBackAndForwardPressesAreQueuedAndStillReachTheWindow) {
  auto watch = open_mouse_button_watch();
  ASSERT_TRUE(watch) << watch.error().full();
  MouseQueue queue;
  std::jthread watcher([&](std::stop_token stop) { (*watch)->run(queue, stop); });

  const auto window = x_.open_click_window();
  x_.move_pointer(600, 400);
  // Left, right and the wheel (X buttons 4 to 7) queue nothing, releases never do.
  for (const std::uint8_t button : {1, 3, 4, 5, 6, 7}) x_.click(button);
  x_.click(2);
  // Every press, the middle one included, still reaches the window under the pointer.
  std::vector<std::uint8_t> seen;
  while (const auto button = x_.next_button_press(window)) {
    seen.push_back(*button);
    if (*button == 2) break;
  }
  EXPECT_THAT(seen, ElementsAre(1, 3, 4, 5, 6, 7, 2));
  x_.click(8);
  x_.click(9);
  std::vector<std::uint8_t> codes;
  ASSERT_TRUE(wait_for([&] {
    for (const auto code : queue.take_all()) codes.push_back(code);
    return codes.size() >= 3;
  }));
  EXPECT_THAT(codes, ElementsAre(3, 4, 5));
}

int threads_named(std::string_view name) {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  while (const dirent* entry = ::readdir(tasks)) {
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  ::closedir(tasks);
  return count;
}

TEST_F(X11Test, TheMouseThreadStartsOnceAndFillsTheProcessQueue) {
  start_mouse_thread();
  start_mouse_thread();
  ASSERT_TRUE(wait_for([] { return threads_named("veilcaster-mous") == 1; }));  // 15 bytes of the name
  // The thread selects the presses shortly after it starts: press until one arrives.
  std::vector<std::uint8_t> codes;
  ASSERT_TRUE(wait_for([&] {
    if (!codes.empty()) return true;
    x_.click(9);
    codes = mouse_queue().take_all();
    return !codes.empty();
  }));
  EXPECT_EQ(codes.front(), 5);
  start_mouse_thread();
  EXPECT_EQ(threads_named("veilcaster-mous"), 1);
}

}  // namespace
}  // namespace veilcaster::hotkeys
