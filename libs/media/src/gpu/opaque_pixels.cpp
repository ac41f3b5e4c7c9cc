#include "gpu/opaque_pixels.hpp"

#include <algorithm>
#include <cstring>

namespace veilcaster::media::gpu {

void copy_opaque_rgba(std::span<const std::uint8_t> source, std::span<std::uint8_t> target, bool bgra) {
  const std::size_t pixels = std::min(source.size(), target.size()) / 4;
  const std::uint8_t* from = source.data();
  std::uint8_t* to = target.data();
  // Whole words through memcpy, so the compiler may vectorise the loop whatever the alignment.
  for (std::size_t i = 0; i < pixels; ++i) {
    std::uint32_t word;
    std::memcpy(&word, from + 4 * i, 4);
    if (bgra) word = (word & 0x0000FF00U) | ((word >> 16) & 0xFFU) | ((word & 0xFFU) << 16);
    word |= 0xFF000000U;
    std::memcpy(to + 4 * i, &word, 4);
  }
}

}  // namespace veilcaster::media::gpu
