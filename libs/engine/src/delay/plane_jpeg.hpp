#pragma once
// Greyscale JPEG for the planes of delayed frames: one 8-bit channel per pixel, baseline,
// quality 82, the standard Huffman tables.

#include <cstdint>
#include <span>
#include <vector>

#include "veilcaster/core/error.hpp"

namespace veilcaster::engine {

// Encodes the first width × height bytes of `plane`. Fails (context "JPEG kodieren") on an
// empty or too large size, on a plane shorter than the size, and on any encoder error.
core::Result<std::vector<std::uint8_t>> encode_plane_jpeg(std::span<const std::uint8_t> plane, std::uint32_t width,
                                                          std::uint32_t height);

// Decodes to one luma byte per pixel. Fails with "JPEG dekodieren: <decoder message>" on a header
// or data error, and with "JPEG-Größe passt nicht" when the picture does not hold `expected` bytes.
core::Result<std::vector<std::uint8_t>> decode_delayed_plane(std::span<const std::uint8_t> jpeg, std::size_t expected);

}  // namespace veilcaster::engine
