// Linux only: change-driven capture of one monitor. XDamage reports every change of the root
// window; a change inside the monitor's rectangle makes a new picture, which is read through a
// shared-memory grab only when it is delivered. The server may report the pointer's movements
// as changes although the pointer is never part of the grabbed pixels; a picture equal to the
// last one read is therefore not delivered again.

#include <poll.h>

#include <algorithm>
#include <xcb/damage.h>

#include "veilcaster/media/screen_capture.hpp"
#include "os/x11_connection.hpp"

namespace veilcaster::media {
namespace {

using x11::Reply;

bool intersects(const x11::Rect& monitor, const xcb_rectangle_t& area) {
  const std::int64_t left = std::max<std::int64_t>(monitor.x, area.x);
  const std::int64_t top = std::max<std::int64_t>(monitor.y, area.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{monitor.x} + monitor.width,
                                                    std::int64_t{area.x} + area.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{monitor.y} + monitor.height,
                                                     std::int64_t{area.y} + area.height);
  return left < right && top < bottom;
}

class X11Duplication final : public Duplication {
 public:
  X11Duplication(std::shared_ptr<x11::Connection> connection, x11::Rect rect, xcb_damage_damage_t damage)
      : connection_(std::move(connection)), rect_(rect), damage_(damage), grabber_(connection_) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_->get(), &xcb_damage_id);
    damage_event_ = extension->first_event + XCB_DAMAGE_NOTIFY;
  }
  ~X11Duplication() override {
    xcb_damage_destroy(connection_->get(), damage_);
    xcb_flush(connection_->get());
  }

  core::Result<bool> acquire(core::Duration timeout) override {
    if (std::exchange(first_, false)) return true;  // the first picture is the whole monitor
    xcb_connection_t* c = connection_->get();
    const core::TimePoint deadline = core::SteadyClock::now() + timeout;
    bool changed = false;
    for (;;) {
      while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
        Reply<xcb_generic_event_t> event(raw);
        if ((event->response_type & 0x7F) == damage_event_) {
          const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event.get());
          changed = changed || intersects(rect_, notify->area);
        }
      }
      if (xcb_connection_has_error(c) != 0) return core::fail("X11: Verbindung verloren");
      if (changed) return true;
      const core::Duration left = core::saturating_elapsed(core::SteadyClock::now(), deadline);
      if (left == core::Duration::zero()) return false;
      pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&readable, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
  }

  core::Result<std::optional<StridedPicture>> read() override {
    // The reported region grows on the server until it is cleared; the events carry all we need.
    xcb_damage_subtract(connection_->get(), damage_, XCB_NONE, XCB_NONE);
    auto pixels = grabber_.grab_bgra(connection_->root(), rect_);
    if (!pixels) return core::fail(std::move(pixels.error()));
    if (*pixels == last_) return std::optional<StridedPicture>{};
    last_ = *pixels;
    return std::optional<StridedPicture>(
        StridedPicture{rect_.width, rect_.height, std::size_t{rect_.width} * 4, std::move(*pixels)});
  }

 private:
  std::shared_ptr<x11::Connection> connection_;
  x11::Rect rect_;
  xcb_damage_damage_t damage_;
  x11::Grabber grabber_;
  std::uint8_t damage_event_ = 0;
  bool first_ = true;
  std::vector<std::uint8_t> last_;
};

class X11DuplicationOpener final : public DuplicationOpener {
 public:
  core::Result<std::unique_ptr<Duplication>> open(std::uint32_t monitor_id) override {
    auto connection = x11::Connection::open();
    if (!connection) return core::fail(std::move(connection.error()));
    x11::Connection& x = **connection;
    if (!x.has_damage()) return core::fail("X11: DAMAGE fehlt");
    if (!x.has_shm()) return core::fail("X11: MIT-SHM fehlt");
    auto monitors = x11::list_monitors(x);
    if (!monitors) return core::fail(std::move(monitors.error()));
    const auto monitor = std::find_if(monitors->begin(), monitors->end(),
                                      [&](const x11::Monitor& m) { return m.name == monitor_id; });
    if (monitor == monitors->end()) return core::fail("Bildschirm für DXGI nicht gefunden");
    const xcb_damage_damage_t damage = xcb_generate_id(x.get());
    Reply<xcb_generic_error_t> error(xcb_request_check(
        x.get(), xcb_damage_create_checked(x.get(), damage, x.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)));
    if (error) return core::fail(x11::error_text("DamageCreate", error.get()));
    return std::unique_ptr<Duplication>(
        std::make_unique<X11Duplication>(std::move(*connection), monitor->rect, damage));
  }
};

}  // namespace

std::shared_ptr<DuplicationOpener> x11_duplication_opener() { return std::make_shared<X11DuplicationOpener>(); }

}  // namespace veilcaster::media
