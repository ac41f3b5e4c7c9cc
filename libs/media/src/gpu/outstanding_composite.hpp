#pragma once
// A composite submitted to the GPU whose output has not been read back yet.

#include <cstdint>
#include <vector>

#include "gpu/workspace.hpp"

namespace veilcaster::media::gpu {

struct OutstandingComposite {
  CallHandle call;
  std::vector<ReadBackEntry> wanted;  // NV12, then the preview when it was wanted
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t preview_width = 0;
  std::uint32_t preview_height = 0;
};

}  // namespace veilcaster::media::gpu
