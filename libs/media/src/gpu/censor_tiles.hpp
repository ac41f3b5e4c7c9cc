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

// One tile to shade, laid out as the kernel reads it (16 bytes): its place (x in the low 16
// bits, y in the high 16 bits) and the rectangles that reach it, one bit each in list order
// (0 to 31 in `rects_low`, 32 to 63 in `rects_high`). The kernel culls each block against these
// alone instead of every rectangle of the frame.
struct CensorTile {
  std::uint32_t tile = 0;
  std::uint32_t rects_low = 0;
  std::uint32_t rects_high = 0;
  std::uint32_t unused = 0;
  bool operator==(const CensorTile&) const = default;
};
static_assert(sizeof(CensorTile) == 16);

// Every tile (row by row) that holds a pixel centre within half a pixel of a rectangle's box
// on a w x h output, with the rectangles (of the first 64) that do. Outside every box each
// rectangle's mask is 0, so a tile not listed looks as it would without the censor.
std::vector<CensorTile> censor_tiles(std::span<const CensorRegion> rects, std::uint32_t w, std::uint32_t h);

// The tile list as the composite kernel reads it: the tiles (4 words each), then one bit per
// tile of the w x h frame (row by row, 32 tiles to a word, padded to whole groups of 4 words),
// set for the listed tiles. Empty when there are no tiles.
std::vector<std::uint32_t> tile_list_with_map(std::span<const CensorTile> tiles, std::uint32_t w, std::uint32_t h);

}  // namespace veilcaster::media::gpu
