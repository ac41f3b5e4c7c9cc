#pragma once
// Display and window capture.
//
// A display is captured change-driven where the platform can (only when its picture changed,
// each new picture delivered at most once per interval), otherwise by taking single images at
// the requested rate; a window always by single images. The portable code here talks to the
// platform through `ScreenLibrary` and `DuplicationOpener`; on Linux these are the X11 layer
// (`x11_screen_library`, `x11_duplication_opener`), and tests hand in fakes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/media/camera_frame.hpp"
#include "veilcaster/media/capture.hpp"
#include "veilcaster/media/frame_sink.hpp"

namespace veilcaster::media {

struct MonitorInfo {
  std::uint32_t id = 0;  // what SourceId::Display carries
  bool primary = false;
  std::optional<std::string> friendly_name;  // the name the monitor reports of itself
  std::optional<std::string> device_name;    // the system's name for its connection
  std::optional<std::uint32_t> mode_width;
  std::optional<std::uint32_t> mode_height;
  std::optional<float> scale;
};

// A window's visible bounds including any frame the window manager draws around it.
struct WindowBounds {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowInfo {
  std::uint32_t id = 0;  // what SourceId::Window carries
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::uint32_t> pid;
  bool minimised = false;
  std::optional<WindowBounds> bounds;
};

// The platform's screen and window capture library. Callable from any thread.
class ScreenLibrary {
 public:
  virtual ~ScreenLibrary() = default;
  virtual core::Result<std::vector<MonitorInfo>> monitors() = 0;
  virtual core::Result<RgbaPicture> monitor_image(std::uint32_t monitor_id) = 0;
  // Top-level windows, in the platform's order.
  virtual core::Result<std::vector<WindowInfo>> windows() = 0;
  virtual core::Result<RgbaPicture> window_image(std::uint32_t window_id) = 0;
};

// Pixels read out of a duplication: BGRA rows `stride` bytes apart.
struct StridedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  std::vector<std::uint8_t> bytes;
};

// Change-driven capture of one monitor; used by one thread.
class Duplication {
 public:
  virtual ~Duplication() = default;
  // Waits up to `timeout` for the monitor's picture to change; true when it did (the first call
  // after opening counts the whole picture as changed).
  virtual core::Result<bool> acquire(core::Duration timeout) = 0;
  // The monitor's current picture; nullopt when it equals the one read last (a reported change
  // that left no trace in the pixels, such as the pointer moving over the monitor).
  virtual core::Result<std::optional<StridedPicture>> read() = 0;
};

class DuplicationOpener {
 public:
  virtual ~DuplicationOpener() = default;
  virtual core::Result<std::unique_ptr<Duplication>> open(std::uint32_t monitor_id) = 0;
};

core::Result<std::shared_ptr<ScreenLibrary>> x11_screen_library();
std::shared_ptr<DuplicationOpener> x11_duplication_opener();
// The library and the opener of the system the program runs on (Linux: the X11 layer;
// Windows: GDI and DWM, DXGI desktop duplication).
core::Result<std::shared_ptr<ScreenLibrary>> system_screen_library();
std::shared_ptr<DuplicationOpener> system_duplication_opener();

// Rows of `width × 4` bytes taken from a buffer whose rows lie `stride` bytes apart. Rows the
// buffer does not hold in full are left out, so the result is shorter and fails the frame check.
// Rows without padding are passed through as they are.
std::vector<std::uint8_t> repack_rows(std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                      std::size_t stride);

struct ScreenCaptureOptions {
  std::shared_ptr<ScreenLibrary> library;
  std::shared_ptr<DuplicationOpener> duplication;
  core::Duration open_limit = std::chrono::seconds(5);
  core::Clock* clock = nullptr;  // the system clock when null
};

// Starts capturing a Display or Window source at request.fps. Blocks up to 5 s while the
// change-driven capture of a display opens. Errors: "Fenster nicht mehr verfügbar",
// "Bildschirm nicht mehr verfügbar", the library's error, the system's error.
core::Result<CaptureHandle> start_screen_capture(const core::SourceId& source, const CaptureRequest& request,
                                                 FrameSink sink);
core::Result<CaptureHandle> start_screen_capture(const core::SourceId& source, const CaptureRequest& request,
                                                 FrameSink sink, ScreenCaptureOptions options);

// The first window whose id matches, else the first whose app and title both match exactly.
core::Result<WindowInfo> find_window(ScreenLibrary& library, const core::SourceId::Window& query);

}  // namespace veilcaster::media
