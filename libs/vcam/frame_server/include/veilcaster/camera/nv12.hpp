#pragma once
// NV12 pictures as the camera serves them: the Y plane (width × height bytes), then the
// interleaved U/V plane (height / 2 rows of width bytes). Platform-free: built into the camera
// library and into the native tests.

#include <cstddef>
#include <cstdint>
#include <span>

namespace veilcaster::camera {

// Byte length of an NV12 picture: width × height + (width × height) / 2.
constexpr std::size_t nv12_size(std::uint32_t width, std::uint32_t height) {
  const std::size_t luma = std::size_t{width} * height;
  return luma + luma / 2;
}

// Black: Y 0, U/V 128. Fills the first nv12_size(width, height) bytes.
void fill_black_nv12(std::span<std::uint8_t> picture, std::uint32_t width, std::uint32_t height);

// Nearest-neighbour scaling of both planes; a source of the destination's size is copied as it
// is. The source must have even, non-zero sizes (its chroma pairs are sampled) and both buffers
// must hold their picture; otherwise nothing is written and false is returned.
bool scale_nv12_nearest(std::span<const std::uint8_t> source, std::uint32_t source_width, std::uint32_t source_height,
                        std::span<std::uint8_t> destination, std::uint32_t destination_width,
                        std::uint32_t destination_height);

}  // namespace veilcaster::camera
