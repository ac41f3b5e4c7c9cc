// Linux only: the xcb connection, property reads, pixel grabs and RandR monitors.

#include "os/x11_connection.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/xfixes.h>
#include <xcb/shm.h>

#include <cstring>

#include <fmt/format.h>

namespace veilcaster::media::x11 {

// Opens and owns the connection to the X server, finds out which extensions it can use, and offers
// atom and property lookups, pixel grabs and the monitor list on top of it. Requests are answered
// through replies held in Reply, so they are freed on every path. A Grabber shares the connection
// and prefers a shared memory segment that it keeps between grabs; once setting that up fails, it
// stays with plain image requests. Pixels leave it as BGRA, and callers wanting RGBA convert
// afterwards.
std::string error_text(const char* request, const xcb_generic_error_t* error) {
  if (error == nullptr) return fmt::format("{}: keine Antwort vom X-Server", request);
  return fmt::format("{}: X-Fehler {} (Ressource {:#x})", request, error->error_code, error->resource_id);
}

core::Result<std::shared_ptr<Connection>> Connection::open() {
  int screen_number = 0;
  // xcb_connect never returns null; failure shows in the error state, and even a failed connection
  // has to be disconnected to free it.
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return core::fail("X11: keine Verbindung zum Display");
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // The display string chooses the screen: ":0.1" yields number 1, so the iterator moves on once.
  // If it runs out first, rem is 0 and opening fails.
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return core::fail("X11: Bildschirm nicht gefunden");
  }
  // The constructor is private, which rules out make_shared. From here on the object owns the
  // connection and disconnects it.
  return std::shared_ptr<Connection>(new Connection(connection, screens.data));
}

Connection::Connection(xcb_connection_t* connection, xcb_screen_t* screen) : connection_(connection), screen_(screen) {
  // Remembered because the destructor may wipe the atom table only after it was filled
  // successfully.
  has_ewmh_ = xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(connection_, &ewmh_), nullptr) != 0;
  // Extensions must hear which version the client speaks before their first request.
  // The replies are only waited for and freed at once. NOLINTBEGIN(bugprone-unused-raii)
  Reply<xcb_randr_query_version_reply_t>(
      xcb_randr_query_version_reply(connection_, xcb_randr_query_version(connection_, 1, 6), nullptr));
  Reply<xcb_xfixes_query_version_reply_t>(
      xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
  // NOLINTEND(bugprone-unused-raii)
  Reply<xcb_damage_query_version_reply_t> damage(
      xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
  has_damage_ = damage != nullptr;
  Reply<xcb_composite_query_version_reply_t> composite(
      xcb_composite_query_version_reply(connection_, xcb_composite_query_version(connection_, 0, 4), nullptr));
  // Naming a window's pixmap came with Composite 0.2. Version 0.4 passes on its minor number, 1.0
  // on its major number, and 0.1 fails.
  has_composite_ = composite != nullptr && (composite->major_version > 0 || composite->minor_version >= 2);
  // This answer is cached inside xcb and must not be freed, so unlike the replies it is not
  // wrapped in Reply.
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
  if (shm != nullptr && shm->present) {
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
    has_shm_ = version != nullptr;
  }
}

Connection::~Connection() {
  // The table has to be wiped while the connection it refers to still exists.
  if (has_ewmh_) xcb_ewmh_connection_wipe(&ewmh_);
  xcb_disconnect(connection_);
}

// Asks the server on every call and caches nothing. The 0 in the request creates an unknown name,
// so XCB_ATOM_NONE comes back when the request itself fails.
xcb_atom_t Connection::atom(const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<std::vector<std::uint8_t>> Connection::property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  // The length counts 4-byte units, so up to 4 MiB are read and anything beyond is cut off. The
  // property is not deleted by reading it.
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, name, type, 0, 1 << 20), nullptr));
  // A property that exists with another type still reports that type but carries no value, so it
  // comes back as an empty vector and not as nullopt.
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  return std::vector<std::uint8_t>(bytes, bytes + xcb_get_property_value_length(reply.get()));
}

std::optional<std::string> Connection::atom_name(xcb_atom_t atom) {
  Reply<xcb_get_atom_name_reply_t> reply(
      xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr));
  if (!reply) return std::nullopt;
  // The name in the reply has no terminator, so the length must be passed along.
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

Grabber::~Grabber() { detach(); }

// Can be called repeatedly, since both handles are checked and then cleared. A size of 0 makes the
// next non-empty shared grab set up a new segment.
void Grabber::detach() {
  if (segment_ != 0) xcb_shm_detach(connection_->get(), segment_);
  if (address_ != nullptr) shmdt(address_);
  segment_ = 0;
  address_ = nullptr;
  size_ = 0;
}

core::Result<std::vector<std::uint8_t>> Grabber::grab_bgra(xcb_drawable_t drawable, Rect rect) {
  auto pixels = connection_->has_shm() && !shm_failed_ ? grab_shm(drawable, rect) : grab_plain(drawable, rect);
  if (!pixels) return pixels;
  // Starts at the fourth byte and steps by pixel, so colours stay untouched whichever path
  // delivered them.
  for (std::size_t i = 3; i < pixels->size(); i += 4) (*pixels)[i] = 255;
  return pixels;
}

core::Result<std::vector<std::uint8_t>> Grabber::grab_shm(xcb_drawable_t drawable, Rect rect) {
  // Widened before multiplying so that large rectangles cannot overflow 32 bits; 1920 × 1080 needs
  // 8,294,400 bytes.
  const std::size_t needed = std::size_t{rect.width} * rect.height * 4;
  // Without this, an empty rectangle on a fresh Grabber would skip the set-up below and send a
  // request with no segment attached.
  if (needed == 0) return std::vector<std::uint8_t>{};
  // The segment only grows: a smaller picture reuses it, a larger one replaces it.
  if (needed > size_) {
    detach();
    const int id = shmget(IPC_PRIVATE, needed, IPC_CREAT | 0600);
    if (id < 0) {
      shm_failed_ = true;  // e.g. no System V shared memory here: the plain request still works
      return grab_plain(drawable, rect);
    }
    void* address = shmat(id, nullptr, 0);
    const xcb_shm_seg_t segment = xcb_generate_id(connection_->get());
    // Checking the request waits for the server's answer, so the server has either attached or
    // refused before the segment is marked for removal.
    Reply<xcb_generic_error_t> error(
        address == reinterpret_cast<void*>(-1)
            ? nullptr
            : xcb_request_check(connection_->get(), xcb_shm_attach_checked(connection_->get(), segment, id, 0)));
    // Comes after both attach attempts, because a marked segment may refuse new ones, and before
    // the failure check, so that a failed set-up leaves no segment behind.
    shmctl(id, IPC_RMID, nullptr);  // freed once both sides have detached
    if (address == reinterpret_cast<void*>(-1) || error) {
      if (address != reinterpret_cast<void*>(-1)) shmdt(address);
      shm_failed_ = true;  // a remote server cannot see our memory
      return grab_plain(drawable, rect);
    }
    // Stored once both sides are attached, so detach() never meets a half-finished set-up.
    segment_ = segment;
    address_ = address;
    size_ = needed;
  }
  xcb_generic_error_t* raw_error = nullptr;
  // The server writes the pixels into the segment and the reply carries just their size. Waiting
  // for it is what makes the memory ready to read.
  Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
      connection_->get(),
      xcb_shm_get_image(connection_->get(), drawable, static_cast<std::int16_t>(rect.x),
                        static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                        static_cast<std::uint16_t>(rect.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
      &raw_error));
  Reply<xcb_generic_error_t> error(raw_error);
  if (!reply) return core::fail(error_text("ShmGetImage", error.get()));
  // Fewer bytes than four per pixel mean another format: at 16 bits, 1920 × 1080 gives 4,147,200
  // bytes, half of what is needed.
  if (reply->size < needed) return core::fail("ShmGetImage: Bildformat nicht unterstützt");
  const auto* bytes = static_cast<const std::uint8_t*>(address_);
  // Copied out because the next grab overwrites the same segment.
  return std::vector<std::uint8_t>(bytes, bytes + needed);
}

// Gives the same result as grab_shm, but the pixels travel inside the reply. It also serves as the
// fallback when a segment cannot be set up.
core::Result<std::vector<std::uint8_t>> Grabber::grab_plain(xcb_drawable_t drawable, Rect rect) {
  const std::size_t needed = std::size_t{rect.width} * rect.height * 4;
  if (needed == 0) return std::vector<std::uint8_t>{};
  xcb_generic_error_t* raw_error = nullptr;
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      connection_->get(),
      xcb_get_image(connection_->get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(rect.x),
                    static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                    static_cast<std::uint16_t>(rect.height), ~0u),
      &raw_error));
  Reply<xcb_generic_error_t> error(raw_error);
  if (!reply) return core::fail(error_text("GetImage", error.get()));
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
  if (length < needed) return core::fail("GetImage: Bildformat nicht unterstützt");
  const std::uint8_t* bytes = xcb_get_image_data(reply.get());
  return std::vector<std::uint8_t>(bytes, bytes + needed);
}

void bgra_to_rgba(std::vector<std::uint8_t>& pixels) {
  // Swaps blue and red in place: 10, 20, 30, 255 becomes 30, 20, 10, 255. The bound leaves an
  // incomplete last pixel alone.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

core::Result<std::vector<Monitor>> list_monitors(Connection& connection) {
  xcb_generic_error_t* raw_error = nullptr;
  // The last argument asks for active monitors only.
  Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
      connection.get(), xcb_randr_get_monitors(connection.get(), connection.root(), 1), &raw_error));
  Reply<xcb_generic_error_t> error(raw_error);
  if (!reply) return core::fail(error_text("RandR GetMonitors", error.get()));
  std::vector<Monitor> monitors;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* info = it.data;
    // Points into the reply, so the ids are copied into the Monitor before the reply is freed.
    const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(info);
    monitors.push_back({info->name, info->primary != 0, Rect{info->x, info->y, info->width, info->height},
                        std::vector<std::uint32_t>(outputs, outputs + xcb_randr_monitor_info_outputs_length(info))});
  }
  return monitors;
}

}  // namespace veilcaster::media::x11
