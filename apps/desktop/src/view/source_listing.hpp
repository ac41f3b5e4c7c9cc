#pragma once
// The sources the program can list on this build.

#include <vector>

#include "veilcaster/media/source_entry.hpp"

namespace veilcaster::view {

// The test pattern, always last. The capture library's listing of displays, windows and
// cameras takes this function's place once it exists.
std::vector<media::SourceEntry> list_available_sources();

}  // namespace veilcaster::view
