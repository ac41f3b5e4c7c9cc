#pragma once
// What the virtual camera needs from the operating system, behind one small interface: the
// portable code (virtual_camera.cpp, registration.cpp) holds every rule and text, the platform
// backend only answers. Tests hand in their own backend.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "veilcaster/core/error.hpp"

namespace veilcaster::vcam {

// What a user does before the camera can appear, which decides what the settings panel says:
// on Windows the camera library is registered once (administrator rights); on Linux nothing is
// installed, the camera appears while a PipeWire server runs for the user.
enum class CameraSetup : std::uint8_t { RegisterLibrary, PipeWireServer };

// The shared frame section, mapped read-write. Destroying it unmaps and closes it; failures of
// that are ignored.
class SharedSection {
 public:
  virtual ~SharedSection() = default;
  // The whole section: at least kSectionSize bytes, page-aligned.
  virtual std::span<std::byte> bytes() = 0;
};

// One created virtual camera. Destroying it releases the object.
class CameraObject {
 public:
  virtual ~CameraObject() = default;
  // Starts serving; the error carries the system's error text.
  virtual core::Status start() = 0;
  // Removes the camera from the system; failures are ignored.
  virtual void remove() = 0;
  // Whether the system still serves the camera. A camera whose system service went away (a
  // PipeWire server that ended) fails here with the reason, so the engine drops it and starts a
  // new one once the service is back. A Windows virtual camera stays with its session.
  virtual core::Status still_served() { return {}; }
};

class VirtualCameraBackend {
 public:
  virtual ~VirtualCameraBackend() = default;

  // True when the registration key of the camera library's class can be opened for reading.
  virtual bool class_registered(std::string_view registration_key) = 0;

  // What the user does before the camera can appear.
  virtual CameraSetup camera_setup() const { return CameraSetup::RegisterLibrary; }

  // The framework's name in start errors, and the context of a failed creation.
  virtual std::string_view framework_name() const { return "Media Foundation"; }
  virtual std::string_view create_failure_context() const { return "Virtuelle Kamera anlegen (Windows 11 nötig)"; }

  // Starts and stops the system's media framework; every successful startup is matched by one
  // shutdown.
  virtual core::Status startup() = 0;
  virtual void shutdown() = 0;

  // Creates a session-lifetime software camera for the current user whose media source is the
  // class named by `source_id`. A success always holds an object.
  virtual core::Result<std::unique_ptr<CameraObject>> create_camera(std::string_view friendly_name,
                                                                    std::string_view source_id) = 0;

  // Opens the existing shared frame section; never creates it. Null when it is not there (the
  // camera library has not created it yet) or cannot be mapped whole.
  virtual std::unique_ptr<SharedSection> open_section() = 0;

  // The running program's own file; the error carries the system's error text.
  virtual core::Result<std::filesystem::path> executable_path() = 0;

  // Runs the system's registration tool elevated with `parameters` and waits for it without a
  // time-out. Error: the start was refused (the system's error text). Nullopt: the tool was
  // started but no process came back to wait for. Otherwise its exit code (1 when unreadable).
  virtual core::Result<std::optional<std::uint32_t>> run_registration_tool_elevated(std::string_view parameters) = 0;
};

// The backend of the system the program runs on. Stateless; shared by every caller.
std::shared_ptr<VirtualCameraBackend> platform_camera_backend();

}  // namespace veilcaster::vcam
