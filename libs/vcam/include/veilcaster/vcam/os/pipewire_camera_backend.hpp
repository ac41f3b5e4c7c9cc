#pragma once
// Linux only: the virtual camera as a PipeWire node. While a camera is started, the program owns
// a "Video/Source" node (media.role "Camera", described as "Veilcaster Camera") whose stream
// serves the shared frame section with the same rules as the camera library: the six NV12 modes,
// pacing to the negotiated rate, scaling from the published size, black while nothing is
// published. "Registered" means that a PipeWire server answers for this user; there is nothing
// to install.

#include <memory>
#include <string>

#include "veilcaster/vcam/camera_backend.hpp"
#include "veilcaster/vcam/os/linux_shared_section.hpp"

namespace veilcaster::vcam {

// The node's stable name, by which clients and the session manager find it.
inline constexpr const char* kCameraNodeName = "veilcaster-camera";

// Where the camera's section and node live; tests pick names of their own.
struct PipeWireCameraNames {
  std::string section = kSharedSectionName;
  std::string node = kCameraNodeName;
};

std::shared_ptr<VirtualCameraBackend> make_pipewire_camera_backend(PipeWireCameraNames names = {});

}  // namespace veilcaster::vcam
