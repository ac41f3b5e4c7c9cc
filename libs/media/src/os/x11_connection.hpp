#pragma once
// Linux only: one xcb connection with the helpers the X11 capture code shares.

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "veilcaster/core/error.hpp"
#include "veilcaster/media/camera_frame.hpp"

namespace veilcaster::media::x11 {

// xcb hands out replies and errors allocated with malloc.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The root rectangle a monitor covers.
struct Rect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

class Connection {
 public:
  // Connects to $DISPLAY.
  static core::Result<std::shared_ptr<Connection>> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return screen_->root; }
  xcb_ewmh_connection_t& ewmh() { return ewmh_; }
  xcb_atom_t atom(const char* name);

  // The property's raw bytes, nullopt when the window has none (or is gone).
  std::optional<std::vector<std::uint8_t>> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type);
  std::optional<std::string> atom_name(xcb_atom_t atom);

  // Whether the MIT-SHM extension can be used.
  bool has_shm() const { return has_shm_; }
  bool has_damage() const { return has_damage_; }
  // Composite 0.2 or later: window contents can be named as a pixmap.
  bool has_composite() const { return has_composite_; }

 private:
  Connection(xcb_connection_t* connection, xcb_screen_t* screen);

  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
  xcb_ewmh_connection_t ewmh_{};
  bool has_ewmh_ = false;
  bool has_shm_ = false;
  bool has_damage_ = false;
  bool has_composite_ = false;
};

// A request's X error as text.
std::string error_text(const char* request, const xcb_generic_error_t* error);

// Reads rectangles of a drawable as pixels, through shared memory when the server offers it.
class Grabber {
 public:
  explicit Grabber(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
  ~Grabber();
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  // BGRA rows of width × 4 bytes with alpha set to 255 (24-bit pictures leave that byte undefined).
  core::Result<std::vector<std::uint8_t>> grab_bgra(xcb_drawable_t drawable, Rect rect);

 private:
  core::Result<std::vector<std::uint8_t>> grab_shm(xcb_drawable_t drawable, Rect rect);
  core::Result<std::vector<std::uint8_t>> grab_plain(xcb_drawable_t drawable, Rect rect);
  void detach();

  std::shared_ptr<Connection> connection_;
  std::uint32_t segment_ = 0;  // xcb_shm_seg_t, 0 when none is attached
  void* address_ = nullptr;
  std::size_t size_ = 0;
  bool shm_failed_ = false;
};

// BGRA with alpha 255 → RGBA.
void bgra_to_rgba(std::vector<std::uint8_t>& pixels);

// The monitors of the server as RandR reports them, with their root rectangles.
struct Monitor {
  xcb_atom_t name = 0;
  bool primary = false;
  Rect rect;
  std::vector<std::uint32_t> outputs;
};
core::Result<std::vector<Monitor>> list_monitors(Connection& connection);

}  // namespace veilcaster::media::x11
