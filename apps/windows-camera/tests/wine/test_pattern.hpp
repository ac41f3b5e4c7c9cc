#pragma once
// The picture the test writer publishes: every byte depends on its position and a seed, so a
// served frame shows whether it is this one, which one, and whether it was scaled.

#include <cstdint>
#include <vector>

#include "veilcaster/camera/nv12.hpp"

namespace veilcaster::camera::test {

inline std::vector<std::uint8_t> test_pattern(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  std::vector<std::uint8_t> picture(nv12_size(width, height));
  for (std::size_t i = 0; i < picture.size(); ++i) {
    picture[i] = static_cast<std::uint8_t>((i * 7 + i / width * 13 + seed * 31) % 251 + 1);
  }
  return picture;
}

}  // namespace veilcaster::camera::test
