#pragma once
// A private X server for the tests of this program, and windows with known contents on it.
//
// Each test program starts its own Xvfb (on a display number the server picks) so that the
// windows and monitors of one test never show up in another, and sets DISPLAY for the code
// under test.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>

namespace veilcaster::media::testing {

// Starts the server on first use; false (with a message on stderr) when Xvfb cannot run.
bool ensure_test_x_server();

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0;
  std::uint32_t pixel() const { return (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue; }
};

struct WindowSpec {
  std::int16_t x = 0, y = 0;
  std::uint16_t width = 200, height = 100;
  Colour left, right;  // the window's left and right halves
  std::optional<std::string> app;    // WM_CLASS
  std::optional<std::string> title;  // _NET_WM_NAME
  std::optional<std::uint32_t> pid;  // _NET_WM_PID
  bool iconic = false;               // WM_STATE Iconic

  WindowSpec named(std::string app_name, std::string window_title) const {
    WindowSpec copy = *this;
    copy.app = std::move(app_name);
    copy.title = std::move(window_title);
    return copy;
  }
};

inline WindowSpec window_spec(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, Colour left,
                              Colour right) {
  WindowSpec spec;
  spec.x = x, spec.y = y, spec.width = width, spec.height = height, spec.left = left, spec.right = right;
  return spec;
}

// A mapped top-level window on the test server, on a connection of its own.
class TestWindow {
 public:
  explicit TestWindow(const WindowSpec& spec);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  std::uint32_t id() const { return window_; }
  // Paints the whole window in one colour and waits until the server has done it.
  void fill(Colour colour);
  void destroy();

 private:
  void paint_halves();
  void sync();

  xcb_connection_t* connection_;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  WindowSpec spec_;
};

// Defines a RandR monitor named `name` over the given root rectangle; returns its name atom.
std::uint32_t add_monitor(const std::string& name, std::int16_t x, std::int16_t y, std::uint16_t width,
                          std::uint16_t height);
void remove_monitor(std::uint32_t name_atom);

// Moves the pointer through the XTest extension and waits until the server has done it.
void move_pointer(std::int16_t x, std::int16_t y);

}  // namespace veilcaster::media::testing
