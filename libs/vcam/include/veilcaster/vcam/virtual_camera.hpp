#pragma once
// The program's side of the virtual camera: creating and starting it, publishing each output
// frame into the shared frame section, and removing it again. Also the two registration calls of
// the desktop's registration worker.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/vcam/camera_backend.hpp"

namespace veilcaster::vcam {

// Class identifier of the camera library's media source, in its text form with braces.
inline constexpr std::string_view kCameraClassId = "{2B5C8A31-6F3E-4E1B-9C7A-5645494C434D}";
inline constexpr std::string_view kCameraFriendlyName = "Veilcaster Camera";
// The camera library, expected in the folder of the program's executable.
inline constexpr std::string_view kCameraLibraryFile = "veilcaster_camera.dll";

// "CLSID\{…}\InprocServer32": where the library's class registration lives.
std::string registration_key();

// What publishing needs of an output frame. The engine fills it from its frame.
struct CameraFrame {
  bool nv12 = false;  // any other pixel format is refused
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> bytes;
};

// Owned by the engine and used only on its thread. Releasing it (destruction) removes the
// camera, stops the media framework and unmaps the section; it never fails.
class VirtualCamera {
 public:
  // Fails with "Veilcaster Camera ist nicht eingerichtet" without touching the media framework
  // when the library is not registered, else with the framework's error chain.
  static core::Result<VirtualCamera> start();
  static core::Result<VirtualCamera> start(std::shared_ptr<VirtualCameraBackend> backend, core::Clock& clock);

  VirtualCamera(VirtualCamera&& other) noexcept = default;
  VirtualCamera& operator=(VirtualCamera&& other) noexcept;
  VirtualCamera(const VirtualCamera&) = delete;
  VirtualCamera& operator=(const VirtualCamera&) = delete;
  ~VirtualCamera();

  // Writes the frame into the shared section once that is open. The section is opened lazily,
  // at most once a second while it is missing; open failures stay silent, as do frames that are
  // too large or whose byte count does not match their size. Fails only with "NV12 erwartet".
  core::Status publish(const CameraFrame& frame);

 private:
  VirtualCamera(std::shared_ptr<VirtualCameraBackend> backend, core::Clock& clock,
                std::unique_ptr<CameraObject> camera);
  void release() noexcept;

  std::shared_ptr<VirtualCameraBackend> backend_;
  core::Clock* clock_;
  std::unique_ptr<CameraObject> camera_;
  std::unique_ptr<SharedSection> mapping_;  // empty until the first successful open
  core::TimePoint last_open_attempt_;
};

// True when the camera library's class is registered.
bool camera_registered();
bool camera_registered(VirtualCameraBackend& backend);

// Registers the camera library beside the executable with the system's registration tool,
// elevated, and waits for it. `arguments` come first on its command line ("/s" for silent).
core::Status register_camera_dll(std::string_view arguments);
core::Status register_camera_dll(VirtualCameraBackend& backend, std::string_view arguments);

}  // namespace veilcaster::vcam
