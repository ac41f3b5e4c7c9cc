// X11 only: bound mouse buttons as XInput 2 raw presses selected on the root window, over the
// watching thread's own connection. Raw events only observe, and from XInput 2.1 on they arrive
// even while another client holds a grab.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "hotkeys/mouse_buttons.hpp"
#include "os/x11_connection.hpp"
#include "veilcaster/core/unique_fd.hpp"

namespace veilcaster::hotkeys {
namespace {

using x11::Connection;
using x11::Reply;

// X buttons 4 to 7 are the wheel; the first and second extra buttons are 8 and 9.
std::optional<std::uint8_t> code_of_x_button(std::uint32_t button) {
  // Left, right and wheel buttons end in the default and never reach the queue. X button 3
  // therefore yields nothing, while the result 3 stands for X button 2.
  switch (button) {
    case 2: return 3;
    case 8: return 4;
    case 9: return 5;
    default: return std::nullopt;
  }
}

// Owns its connection; `run` keeps the calling thread until a stop is requested or the connection
// breaks.
class X11MouseButtons final : public MouseButtonWatch {
 public:
  X11MouseButtons(Connection connection, std::uint8_t opcode) : connection_(std::move(connection)), opcode_(opcode) {}

  void run(MouseQueue& queue, std::stop_token stop) override {
    // The stop request wakes the wait below through this counter.
    const core::UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    // Runs on the thread that requests the stop, or right here if that has already happened. The
    // counter is never read back, so it stays readable and a stop that arrives just before the
    // wait still ends it. Declared after `wake`, the callback is destroyed first, so the
    // descriptor is still open during the write.
    const std::stop_callback on_stop(stop, [&] {
      const std::uint64_t one = 1;
      (void)!::write(wake.get(), &one, sizeof one);
    });
    while (!stop.stop_requested()) {
      // Empties the queue before waiting, since xcb may already have read events into its own
      // memory, where polling the socket would not show them.
      while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get()), &std::free}) {
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC) continue;
        const auto& raw = *reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event.get());
        // Extensions share the generic event code, so both the opcode and the event type have to
        // match before the fields can be read as a button press.
        if (raw.extension != opcode_ || raw.event_type != XCB_INPUT_RAW_BUTTON_PRESS) continue;
        if (const auto code = code_of_x_button(raw.detail)) queue.push(*code);
      }
      // A broken connection ends the loop above with null, just as an empty queue does; this check
      // tells the two apart.
      if (xcb_connection_has_error(connection_.get())) return;  // the server is gone
      std::array<pollfd, 2> waits{{{xcb_get_file_descriptor(connection_.get()), POLLIN, 0}, {wake.get(), POLLIN, 0}}};
      (void)::poll(waits.data(), waits.size(), -1);
    }
  }

 private:
  Connection connection_;
  std::uint8_t opcode_;
};

}  // namespace

core::Result<std::unique_ptr<MouseButtonWatch>> open_mouse_button_watch() {
  auto connected = x11::connect();
  if (!connected) return core::fail(std::move(connected.error()));
  Connection connection = std::move(*connected);
  // xcb keeps this data with the connection, so it is not freed here and can still be read after
  // the connection handle has moved.
  const auto* extension = xcb_get_extension_data(connection.get(), &xcb_input_id);
  if (extension == nullptr || !extension->present) return core::fail("XInput fehlt");
  Reply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(connection.get(), xcb_input_xi_query_version(connection.get(), 2, 2), nullptr),
      &std::free);
  // A reply of 2.0 is refused, 2.1 and 2.2 pass, and a missing reply gets its own message below.
  if (!version || version->major_version < 2 || (version->major_version == 2 && version->minor_version < 1)) {
    return core::fail(
        version ? fmt::format("XInput {}.{} ist älter als 2.1", version->major_version, version->minor_version)
                : std::string("XInput-Version unbekannt"));
  }
  // The request expects the mask words directly behind their header, hence one struct; the length
  // 1 counts 32-bit words.
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
  const xcb_window_t root = x11::root_window(connection.get());
  // The checked form waits for the server's verdict, so a refusal is reported here. Unchecked, it
  // would arrive in the event queue, where `run` skips everything that is not a generic event.
  if (Reply<xcb_generic_error_t> error(xcb_request_check(connection.get(), xcb_input_xi_select_events_checked(
                                                                               connection.get(), root, 1, &mask.head)),
                                       &std::free);
      error) {
    return core::fail(fmt::format("Auswahl der Maustasten abgelehnt (Fehler {})", error->error_code));
  }
  return std::unique_ptr<MouseButtonWatch>(
      std::make_unique<X11MouseButtons>(std::move(connection), extension->major_opcode));
}

}  // namespace veilcaster::hotkeys
