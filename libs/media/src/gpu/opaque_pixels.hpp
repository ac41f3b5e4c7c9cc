#pragma once
// Frame pixels as the staged texture holds them: R, G, B in the low three bytes and alpha 255.

#include <cstddef>
#include <cstdint>
#include <span>

namespace veilcaster::media::gpu {

// Copies whole pixels from `source` (R, G, B, A or, with `bgra`, B, G, R, A bytes) into
// `target` as R, G, B, 255. Copies min(source, target) / 4 pixels.
void copy_opaque_rgba(std::span<const std::uint8_t> source, std::span<std::uint8_t> target, bool bgra);

}  // namespace veilcaster::media::gpu
