#pragma once
// X11 only: the pieces both X clients here (the key grab and the mouse-button watch) share.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "veilcaster/core/error.hpp"

namespace veilcaster::hotkeys::x11 {

struct ConnectionCloser {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

// A reply, event or error, which xcb hands over for the caller to free.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A connection of our own to the display that DISPLAY names.
core::Result<Connection> connect();

inline xcb_window_t root_window(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Waits until the server has handled every request sent so far.
inline void round_trip(xcb_connection_t* connection) {
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace veilcaster::hotkeys::x11
