#pragma once
// A second X client for the tests: types and clicks through XTest, grabs keys the way another
// program would, and opens windows that watch for clicks.

#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/x11_connection.hpp"

namespace veilcaster::testing_x11 {

// Keycodes of the evdev keymap, named by what a US layout prints on them.
inline constexpr std::uint8_t kShiftLeft = 50, kAltLeft = 64, kNumLock = 77, kKeyB = 56, kKeyP = 33, kKeyD = 40,
                              kKeyY = 29, kKeyZ = 52, kKeyN = 57, kKeyR = 27, kDigit1 = 10, kKeypad1 = 87, kF5 = 71;

// Sets the display's keyboard layout, as a user switching layouts would ("de", "us -variant
// dvorak"); true when setxkbmap managed. The layout stays until the next call: tests put "us"
// back when they end.
inline bool set_keyboard_layout(const std::string& arguments) {
  return std::system(("setxkbmap " + arguments).c_str()) == 0;
}

// Puts the US layout back when it goes out of scope.
class LayoutRestorer {
 public:
  LayoutRestorer() = default;
  LayoutRestorer(const LayoutRestorer&) = delete;
  LayoutRestorer& operator=(const LayoutRestorer&) = delete;
  ~LayoutRestorer() { (void)set_keyboard_layout("us"); }
};

class XTestClient {
 public:
  XTestClient() : connection_(xcb_connect(nullptr, nullptr)) {
    if (ok()) root_ = hotkeys::x11::root_window(get());
  }
  bool ok() const { return xcb_connection_has_error(connection_.get()) == 0; }
  xcb_connection_t* get() const { return connection_.get(); }
  xcb_window_t root() const { return root_; }

  void key(std::uint8_t keycode, bool press) {
    xcb_test_fake_input(get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  // Presses the keys in order and releases them in reverse, like a person typing a combination.
  void type(std::initializer_list<std::uint8_t> keycodes) {
    for (const auto code : keycodes) key(code, true);
    for (auto it = std::rbegin(keycodes); it != std::rend(keycodes); ++it) key(*it, false);
    sync();
  }
  void button(std::uint8_t number, bool press) {
    xcb_test_fake_input(get(), press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
  }
  void click(std::uint8_t number) {
    button(number, true);
    button(number, false);
    sync();
  }
  void move_pointer(std::int16_t x, std::int16_t y) {
    xcb_test_fake_input(get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, x, y, 0);
    sync();
  }

  // True when the server let this client grab the combination.
  bool grab_key(std::uint8_t keycode, std::uint16_t modifiers) {
    hotkeys::x11::Reply<xcb_generic_error_t> error(
        xcb_request_check(
            get(), xcb_grab_key_checked(get(), 1, root_, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
        &std::free);
    return error == nullptr;
  }

  // A borderless window over the whole screen that selects button presses.
  xcb_window_t open_click_window() {
    const xcb_window_t window = xcb_generate_id(get());
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(get(), XCB_COPY_FROM_PARENT, window, root_, 0, 0, 1920, 1080, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(get(), window);
    sync();
    return window;
  }

  // The button of the next press that reaches `window` within two seconds.
  std::optional<std::uint8_t> next_button_press(xcb_window_t window) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      while (hotkeys::x11::Reply<xcb_generic_event_t> event{xcb_poll_for_event(get()), &std::free}) {
        if ((event->response_type & 0x7f) != XCB_BUTTON_PRESS) continue;
        const auto& press = *reinterpret_cast<const xcb_button_press_event_t*>(event.get());
        if (press.event == window) return press.detail;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

  // Waits until the server has handled everything sent so far.
  void sync() { hotkeys::x11::round_trip(get()); }

 private:
  hotkeys::x11::Connection connection_;
  xcb_window_t root_ = 0;
};

}  // namespace veilcaster::testing_x11
