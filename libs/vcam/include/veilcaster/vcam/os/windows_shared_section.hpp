#pragma once
// Windows only: the shared frame section as a named file mapping.

#include <memory>
#include <string_view>

#include "veilcaster/vcam/camera_backend.hpp"

namespace veilcaster::vcam {

inline constexpr std::wstring_view kSharedSectionName = L"Global\\VeilcasterCameraFrames";

// Opens the existing mapping `name` with all access and maps all of it; never creates it. Null
// when it is not there or is smaller than the section.
std::unique_ptr<SharedSection> open_file_mapping_section(std::wstring_view name);

}  // namespace veilcaster::vcam
