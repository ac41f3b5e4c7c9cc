#pragma once
// Frames for the text models' benchmarks.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veilcaster::bench {

// A bright frame with a dark band every 40 rows, as packed R, G, B, 0 pixels.
inline std::vector<std::uint8_t> banded_frame(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 230);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (y % 40 >= 12) continue;
    for (std::uint32_t x = width / 8; x < width * 3 / 4; ++x) {
      const std::size_t at = (std::size_t{y} * width + x) * 4;
      pixels[at] = pixels[at + 1] = pixels[at + 2] = static_cast<std::uint8_t>((x / 3) % 2 ? 20 : 200);
    }
  }
  return pixels;
}

}  // namespace veilcaster::bench
