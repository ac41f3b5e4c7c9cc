// Linux only: the screen and window capture library over X11 — monitors through RandR, window
// list and properties through EWMH/ICCCM, monitor images by shared-memory grabs of the root,
// window contents through Composite.

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "capture/edid.hpp"
#include "veilcaster/media/screen_capture.hpp"
#include "os/x11_connection.hpp"

namespace veilcaster::media {
namespace {

using x11::Reply;

// Answers the screen library's questions from one X connection: monitors come from RandR, windows
// from the window manager's list or the root's children, and pictures from a shared Grabber.
// Monitor pictures are cut out of the root window, while window pictures are read from the pixmap
// Composite keeps for a redirected window. Both are converted from BGRA to RGBA at the end. Taking
// pictures is serialised by a mutex, because the grabber's memory and the set of redirected
// windows are shared; listing takes no lock.
constexpr std::uint8_t kBadWindow = 3;
constexpr std::uint8_t kBadMatch = 8;
constexpr std::uint8_t kBadDrawable = 9;
// The first value of a WM_STATE property when the window is iconified.
constexpr std::uint32_t kIconicState = 3;

// Latin-1 (the encoding of STRING properties) to UTF-8.
std::string latin1_to_utf8(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
    } else {
      // Values from 0x80 up become two bytes, the top two bits in the first and the low six in the
      // second: 0xE9 (é) turns into 0xC3 0xA9.
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

// Reads raw property bytes as 32-bit values, which also suits window ids and atoms. A missing
// property gives an empty list, and trailing bytes that fill no whole value are dropped: 10 bytes
// give 2 values.
std::vector<std::uint32_t> cardinals(const std::optional<std::vector<std::uint8_t>>& bytes) {
  std::vector<std::uint32_t> values;
  if (!bytes) return values;
  values.resize(bytes->size() / 4);
  // Copying bytewise makes no demand on the source's alignment.
  std::copy_n(bytes->data(), values.size() * 4, reinterpret_cast<std::uint8_t*>(values.data()));
  return values;
}

class X11ScreenLibrary final : public ScreenLibrary {
 public:
  explicit X11ScreenLibrary(std::shared_ptr<x11::Connection> connection)
      : connection_(std::move(connection)), grabber_(connection_) {}

  core::Result<std::vector<MonitorInfo>> monitors() override {
    auto monitors = x11::list_monitors(*connection_);
    if (!monitors) return core::fail(std::move(monitors.error()));
    std::vector<MonitorInfo> infos;
    for (const x11::Monitor& monitor : *monitors) {
      MonitorInfo info;
      // The RandR name atom doubles as the id, and monitor_image looks the monitor up by it again.
      info.id = monitor.name;
      info.primary = monitor.primary;
      info.device_name = connection_->atom_name(monitor.name);
      if (!monitor.outputs.empty()) {
        // The first output is the one asked for its EDID, even if the monitor spans several.
        // Without the property the friendly name stays unset.
        if (auto edid = randr_output_property(monitor.outputs.front(), "EDID"))
          info.friendly_name = edid_monitor_name(*edid);
      }
      info.mode_width = monitor.rect.width;
      info.mode_height = monitor.rect.height;
      info.scale = 1.0f;  // X11 has no per-monitor scale
      infos.push_back(std::move(info));
    }
    // X11 often has no primary output set; a lone monitor is the main display all the same.
    if (infos.size() == 1) infos.front().primary = true;
    return infos;
  }

  core::Result<RgbaPicture> monitor_image(std::uint32_t monitor_id) override {
    // Listed afresh for each picture, so the rectangle reflects the current layout and not the one
    // at the time the id was handed out.
    auto monitors = x11::list_monitors(*connection_);
    if (!monitors) return core::fail(std::move(monitors.error()));
    for (const x11::Monitor& monitor : *monitors) {
      if (monitor.name != monitor_id) continue;
      // Two grabs at once would overwrite each other's pixels in the grabber's shared segment.
      std::lock_guard lock(mutex_);
      auto pixels = grabber_.grab_bgra(connection_->root(), monitor.rect);
      if (!pixels) return core::fail(std::move(pixels.error()));
      x11::bgra_to_rgba(*pixels);
      return RgbaPicture{monitor.rect.width, monitor.rect.height, std::move(*pixels)};
    }
    return core::fail("Bildschirm weg");
  }

  core::Result<std::vector<WindowInfo>> windows() override {
    auto ids = top_level_windows();
    if (!ids) return core::fail(std::move(ids.error()));
    std::vector<WindowInfo> windows;
    for (xcb_window_t id : *ids) windows.push_back(describe(id));
    return windows;
  }

  core::Result<RgbaPicture> window_image(std::uint32_t window_id) override {
    if (!connection_->has_composite()) return core::fail("X11: Composite fehlt");
    xcb_connection_t* c = connection_->get();
    std::lock_guard lock(mutex_);
    // The pixmap can be named only for a redirected window. The set keeps the request to one per
    // window, and the redirection is left in place for later pictures.
    if (redirected_.insert(window_id).second)
      xcb_composite_redirect_window(c, window_id, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    Reply<xcb_generic_error_t> named(
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window_id, pixmap)));
    // Forgetting the window makes the next attempt send the redirection again.
    if (named) {
      redirected_.erase(window_id);
      return core::fail(window_error("NameWindowPixmap", named.get()));
    }
    xcb_generic_error_t* raw_error = nullptr;
    // Asks for the size of the pixmap, not of the window: the pixmap includes the border and keeps
    // its size even if the window is resized meanwhile.
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), &raw_error));
    Reply<xcb_generic_error_t> error(raw_error);
    // Both outcomes are held in one result instead of returning early, so the pixmap below is
    // freed either way.
    core::Result<std::vector<std::uint8_t>> pixels =
        geometry ? grabber_.grab_bgra(pixmap, x11::Rect{0, 0, geometry->width, geometry->height})
                 : core::Result<std::vector<std::uint8_t>>(core::fail(window_error("GetGeometry", error.get())));
    xcb_free_pixmap(c, pixmap);
    // Past this check the geometry reply is known to exist, since without it pixels would hold an
    // error.
    if (!pixels) return core::fail(std::move(pixels.error()));
    x11::bgra_to_rgba(*pixels);
    return RgbaPicture{geometry->width, geometry->height, std::move(*pixels)};
  }

 private:
  static std::string window_error(const char* request, const xcb_generic_error_t* error) {
    // A window can close between listing and capture, so these codes mean it has gone. BadMatch is
    // what naming the pixmap yields for a window that is not viewable.
    if (error != nullptr && (error->error_code == kBadWindow || error->error_code == kBadDrawable))
      return "Fenster nicht mehr verfügbar";
    if (error != nullptr && error->error_code == kBadMatch) return "Fenster nicht sichtbar";
    return x11::error_text(request, error);
  }

  std::optional<std::vector<std::uint8_t>> randr_output_property(xcb_randr_output_t output, const char* name) {
    xcb_connection_t* c = connection_->get();
    // The length of 256 counts 4-byte units, so at most 1024 bytes are read, room for eight EDID
    // blocks of 128 bytes.
    Reply<xcb_randr_get_output_property_reply_t> reply(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, connection_->atom(name), XCB_ATOM_ANY, 0, 256, 0, 0), nullptr));
    // An output without the property still gets a reply, just with no items.
    if (!reply || reply->num_items == 0) return std::nullopt;
    const std::uint8_t* data = xcb_randr_get_output_property_data(reply.get());
    return std::vector<std::uint8_t>(data, data + xcb_randr_get_output_property_data_length(reply.get()));
  }

  // The window manager's client list when one runs; otherwise the mapped children of the root,
  // bottom to top.
  core::Result<std::vector<xcb_window_t>> top_level_windows() {
    xcb_connection_t* c = connection_->get();
    auto clients = connection_->property(connection_->root(), connection_->ewmh()._NET_CLIENT_LIST, XCB_ATOM_WINDOW);
    // A list that exists but is empty counts as an answer; the window tree is searched only when
    // the property is missing.
    if (clients) return cardinals(clients);
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, connection_->root()), &raw_error));
    Reply<xcb_generic_error_t> error(raw_error);
    if (!tree) return core::fail(x11::error_text("QueryTree", error.get()));
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    // All requests go out before the first reply is awaited, which costs about one round trip
    // instead of one per window.
    for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_window_attributes(c, children[i]));
    std::vector<xcb_window_t> mapped;
    for (int i = 0; i < count; ++i) {
      Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, cookies[i], nullptr));
      // A window destroyed in the meantime has no reply and is skipped. Override-redirect windows,
      // such as menus and tooltips, bypass the window manager and are left out too.
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
        mapped.push_back(children[i]);
    }
    return mapped;
  }

  // Every detail is optional: a property that is missing, or a window that closes midway, leaves
  // its field at the default without failing the whole list.
  WindowInfo describe(xcb_window_t id) {
    xcb_connection_t* c = connection_->get();
    xcb_ewmh_connection_t& ewmh = connection_->ewmh();
    WindowInfo info;
    info.id = id;

    xcb_icccm_get_wm_class_reply_t wm_class;
    if (xcb_icccm_get_wm_class_reply(c, xcb_icccm_get_wm_class(c, id), &wm_class, nullptr)) {
      // Prefers the class name and falls back to the instance name when it is empty. The strings
      // live in the reply, so the name is copied before the wipe.
      const char* name = wm_class.class_name && *wm_class.class_name ? wm_class.class_name : wm_class.instance_name;
      if (name != nullptr) info.app = name;
      xcb_icccm_get_wm_class_reply_wipe(&wm_class);
    }
    if (auto title = connection_->property(id, ewmh._NET_WM_NAME, ewmh.UTF8_STRING)) {
      info.title = std::string(title->begin(), title->end());
    } else if (auto legacy = connection_->property(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) {
      info.title = latin1_to_utf8(*legacy);
    }
    if (const auto pid = cardinals(connection_->property(id, ewmh._NET_WM_PID, XCB_ATOM_CARDINAL)); !pid.empty())
      info.pid = pid.front();

    // WM_STATE is not among the predefined atoms, and the property uses its own name as its type,
    // hence the same atom twice below.
    const xcb_atom_t wm_state = connection_->atom("WM_STATE");
    const auto state = cardinals(connection_->property(id, wm_state, wm_state));
    const auto net_state = cardinals(connection_->property(id, ewmh._NET_WM_STATE, XCB_ATOM_ATOM));
    // Either sign is enough: the ICCCM state or the EWMH hidden flag.
    info.minimised = (!state.empty() && state.front() == kIconicState) ||
                     std::find(net_state.begin(), net_state.end(), ewmh._NET_WM_STATE_HIDDEN) != net_state.end();

    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (geometry) {
      // Geometry is relative to the parent, which is often the window manager's frame. Translating
      // the window's own corner (0, 0) gives its place on the root.
      Reply<xcb_translate_coordinates_reply_t> origin(
          xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, connection_->root(), 0, 0), nullptr));
      const auto extents = cardinals(connection_->property(id, ewmh._NET_FRAME_EXTENTS, XCB_ATOM_CARDINAL));
      const std::int32_t x = origin ? origin->dst_x : geometry->x;
      const std::int32_t y = origin ? origin->dst_y : geometry->y;
      const auto extent = [&](std::size_t i) {
        // Extents come in the order left, right, top, bottom; a list of any other length counts as
        // no frame.
        return extents.size() == 4 ? static_cast<std::int32_t>(extents[i]) : 0;
      };
      // Grows the client area by its frame: origin 100, 130 with size 800 × 600 and extents 1, 1,
      // 30, 1 gives left 99, top 100, right 901, bottom 731.
      info.bounds = WindowBounds{x - extent(0), y - extent(2), x + geometry->width + extent(1),
                                 y + geometry->height + extent(3)};
    }
    return info;
  }

  // Must stay declared before grabber_, which is initialised from this member and not from the
  // constructor's moved-from argument.
  std::shared_ptr<x11::Connection> connection_;
  std::mutex mutex_;  // the grabber and the redirected set
  x11::Grabber grabber_;
  std::set<std::uint32_t> redirected_;
};

}  // namespace

// Opens a connection of its own, which lives as long as the library. Without a reachable display
// the caller gets the error and no library.
core::Result<std::shared_ptr<ScreenLibrary>> x11_screen_library() {
  auto connection = x11::Connection::open();
  if (!connection) return core::fail(std::move(connection.error()));
  return std::shared_ptr<ScreenLibrary>(std::make_shared<X11ScreenLibrary>(std::move(*connection)));
}

}  // namespace veilcaster::media
