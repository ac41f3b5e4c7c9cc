#pragma once
// The output tiles that censor rectangles reach: the composite kernel shades only these with
// the censor, and converts the rest of the frame unchanged.

#include <cstdint>
#include <span>
#include <vector>

#include "veilcaster/media/gpu/censor_rects.hpp"

namespace veilcaster::media::gpu {

inline constexpr std::uint32_t censor_tile_width = 32;
inline constexpr std::uint32_t censor_tile_height = 16;

// Every tile (x in the low 16 bits, y in the high 16 bits, row by row) that holds a pixel
// centre within half a pixel of a rectangle's box on a w x h output. Outside every box each
// rectangle's mask is 0, so a tile not listed looks as it would without the censor.
std::vector<std::uint32_t> censor_tiles(std::span<const CensorRegion> rects, std::uint32_t w, std::uint32_t h);

}  // namespace veilcaster::media::gpu
