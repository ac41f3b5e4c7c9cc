#pragma once
// Linux only: the shared frame section as a POSIX shared memory object.

#include <memory>
#include <string>

#include "veilcaster/vcam/camera_backend.hpp"

namespace veilcaster::vcam {

// The object the camera library's side creates.
inline constexpr const char* kSharedSectionName = "/VeilcasterCameraFrames";

// Opens an existing object read-write (never creates it) and maps kSectionSize bytes. Null when
// it does not exist, cannot be opened, is smaller than the section (a short object maps fine
// but faults on the first write past its end), or cannot be mapped.
std::unique_ptr<SharedSection> open_posix_shared_section(const std::string& name);

// The camera's side: creates the object (private to this user, 0600) or reuses one this user
// left behind, sizes it to kSectionSize, maps it and initialises its header. Destroying the
// result unmaps it and removes the name, so no stale section outlives the camera. Null when the
// object belongs to another user or any step fails; `error` then holds the system's text.
std::unique_ptr<SharedSection> create_posix_shared_section(const std::string& name, std::string& error);

}  // namespace veilcaster::vcam
