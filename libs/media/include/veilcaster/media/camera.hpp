#pragma once
// Camera capture: a thread opens the camera, takes its pictures as fast as it delivers them,
// converts each to RGBA and hands it to the engine.
//
// The portable code here talks to cameras through `CameraDriver`; the Linux driver (V4L2) is
// `v4l2_camera_driver`, and tests hand in fakes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/media/camera_frame.hpp"
#include "veilcaster/media/capture.hpp"
#include "veilcaster/media/frame_sink.hpp"

namespace veilcaster::media {

// Which camera a selector names: its numeric index or its identifier text.
using CameraSelector = std::variant<std::uint32_t, std::string>;

// "index:" and a decimal u32 (a leading "+" allowed) → the index; "id:" and any text → that
// identifier; any other text (also "index:" with no valid number) → the whole text as identifier.
CameraSelector parse_camera_selector(std::string_view text);

// One way a camera can deliver pictures.
struct CameraFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float fps = 0;
  CameraPixelFormat pixel_format = CameraPixelFormat::Yuyv;
  friend bool operator==(const CameraFormat&, const CameraFormat&) = default;
};

// The format asked for: the largest size offered (by width, then height), and at that size the
// highest frame rate among MJPEG, YUYV, NV12, RGB and BGR; the first offered wins a tie. None when
// the largest size comes only in other formats.
std::optional<CameraFormat> choose_camera_format(const std::vector<CameraFormat>& offered);

// A camera as the source list shows it.
struct CameraInfo {
  std::string name;
  std::string description;
  CameraSelector selector;
};

// An opened camera. Used by one thread at a time.
class CameraDevice {
 public:
  virtual ~CameraDevice() = default;
  virtual std::vector<CameraFormat> formats() = 0;
  // Starts the stream in `format`.
  virtual core::Status start(const CameraFormat& format) = 0;
  // Waits up to `timeout` for the next picture; nullopt when none came. The frame's bytes stay
  // valid until the next call or until the device is stopped.
  virtual core::Result<std::optional<CameraFrame>> next_frame(core::Duration timeout) = 0;
  virtual void stop() = 0;
};

class CameraDriver {
 public:
  virtual ~CameraDriver() = default;
  virtual core::Result<std::vector<CameraInfo>> list() = 0;
  virtual core::Result<std::unique_ptr<CameraDevice>> open(const CameraSelector& selector) = 0;
};

std::shared_ptr<CameraDriver> v4l2_camera_driver();
// The driver of the system the program runs on (Linux: V4L2; Windows: Media Foundation).
std::shared_ptr<CameraDriver> system_camera_driver();

// How long `start_camera` waits for the camera to open before it gives up. The engine waits
// inside a settings change with the status lock held, so the wait must end.
inline constexpr core::Duration kCameraOpenLimit = std::chrono::seconds(5);

struct CameraOptions {
  std::shared_ptr<CameraDriver> driver;
  core::Duration open_limit = kCameraOpenLimit;
  // How long one wait for a picture may last before the stop flag is checked again.
  core::Duration frame_wait = std::chrono::milliseconds(200);
  core::Duration error_pause = std::chrono::milliseconds(50);
};

// Starts the thread "veilcaster-camera" for the camera the selector names and waits until it
// has opened. Errors: "Kamera: <reason>", "Kamera-Thread beendet", "Kamera öffnet nicht" (not
// open within the limit; the thread then closes the camera as soon as it opens), or the system's
// error when no thread can be started.
core::Result<CaptureHandle> start_camera(std::string_view selector, FrameSink sink);
core::Result<CaptureHandle> start_camera(std::string_view selector, FrameSink sink, CameraOptions options);

}  // namespace veilcaster::media
