// X11 only.
#include "os/x11_connection.hpp"

#include <fmt/format.h>

namespace veilcaster::hotkeys::x11 {

core::Result<Connection> connect() {
  // xcb_connect returns an object even when it fails. It needs the error check below and must
  // still be disconnected, which `connection` does on the early return.
  Connection connection(xcb_connect(nullptr, nullptr));
  if (const int error = xcb_connection_has_error(connection.get()); error != 0) {
    return core::fail(fmt::format("keine Verbindung zum X-Server (Fehler {})", error));
  }
  return connection;
}

}  // namespace veilcaster::hotkeys::x11
