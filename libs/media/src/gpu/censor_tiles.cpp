/*
 * Finds the output tiles that censor rectangles reach and packs them for the kernel. censor_tiles
 * scales each rectangle to pixels, finds its tiles along each axis and sets its bit in a grid of
 * masks, from which the non-empty tiles are listed. tile_list_with_map must get the same frame
 * size, or its tile indexes would not match.
 */
#include "gpu/censor_tiles.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veilcaster::media::gpu {
namespace {

struct Span {
  std::uint32_t first = 0;
  std::uint32_t last = 0;  // inclusive
  bool empty = true;
};

// Tiles t of edge `tile` along an axis of `size` pixels (`count` tiles) whose pixel centres,
// widened by half a pixel, meet the open interval (lo, hi): lo < (t + 1) * tile + 0.5 and
// hi > t * tile - 0.5, as the kernel culls its blocks (in 32-bit floats, as it computes them).
Span tiles_on_axis(float lo, float hi, std::uint32_t tile, std::uint32_t count) {
  Span span;
  if (!(lo < hi)) return span;  // also NaN
  const auto meets = [&](std::uint32_t t) {
    return lo < static_cast<float>((t + 1) * tile) + 0.5F && hi > static_cast<float>(t * tile) - 0.5F;
  };
  // The division only narrows the candidates, and meets decides. With 32-pixel tiles, lo = 40 and
  // hi = 70 give candidates 1 and 2, and both pass. A box outside the frame is clamped to an edge
  // tile, which meets then rejects. count must be at least 1.
  const double first = std::clamp(std::floor((static_cast<double>(lo) - 0.5) / tile), 0.0, count - 1.0);
  const double last = std::clamp(std::floor((static_cast<double>(hi) + 0.5) / tile), 0.0, count - 1.0);
  for (auto t = static_cast<std::uint32_t>(first); t <= static_cast<std::uint32_t>(last); ++t) {
    if (!meets(t)) continue;
    if (span.empty) span.first = t;
    span.last = t;
    span.empty = false;
  }
  return span;
}

}  // namespace

std::vector<CensorTile> censor_tiles(std::span<const CensorRegion> rects, std::uint32_t w, std::uint32_t h) {
  // Rounds up, so a partly filled edge tile counts: a height of 1080 gives 68 rows.
  const std::uint32_t columns = (w + censor_tile_width - 1) / censor_tile_width;
  const std::uint32_t rows = (h + censor_tile_height - 1) / censor_tile_height;
  if (columns == 0 || rows == 0) return {};
  std::vector<std::uint64_t> reached(std::size_t{columns} * rows, 0);
  const float fw = static_cast<float>(w);
  const float fh = static_cast<float>(h);
  // Each mask has 64 bits, and a shift by 64 or more would be undefined.
  for (std::size_t i = 0; i < std::min<std::size_t>(rects.size(), 64); ++i) {
    const CensorRegion& r = rects[i];
    const float ox = r.x * fw;
    const float oy = r.y * fh;
    const Span xs = tiles_on_axis(ox, ox + r.w * fw, censor_tile_width, columns);
    const Span ys = tiles_on_axis(oy, oy + r.h * fh, censor_tile_height, rows);
    if (xs.empty || ys.empty) continue;
    for (std::uint32_t ty = ys.first; ty <= ys.last; ++ty) {
      for (std::uint32_t tx = xs.first; tx <= xs.last; ++tx) reached[std::size_t{ty} * columns + tx] |= 1ULL << i;
    }
  }
  std::vector<CensorTile> tiles;
  for (std::uint32_t ty = 0; ty < rows; ++ty) {
    for (std::uint32_t tx = 0; tx < columns; ++tx) {
      const std::uint64_t bits = reached[std::size_t{ty} * columns + tx];
      if (bits != 0) {
        tiles.push_back({tx | (ty << 16), static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32), 0});
      }
    }
  }
  return tiles;
}

std::vector<std::uint32_t> tile_list_with_map(std::span<const CensorTile> tiles, std::uint32_t w, std::uint32_t h) {
  if (tiles.empty()) return {};
  const std::uint32_t columns = (w + censor_tile_width - 1) / censor_tile_width;
  const std::uint32_t rows = (h + censor_tile_height - 1) / censor_tile_height;
  // One bit per tile, rounded up to 128-bit groups of 4 words: 1920 × 1080 has 60 * 68 = 4080
  // tiles, hence 32 groups or 128 words.
  const std::size_t map_words = (std::size_t{columns} * rows + 127) / 128 * 4;
  std::vector<std::uint32_t> words(tiles.size() * 4 + map_words, 0);
  std::memcpy(words.data(), tiles.data(), tiles.size() * sizeof(CensorTile));
  std::uint32_t* map = words.data() + tiles.size() * 4;
  for (const CensorTile& t : tiles) {
    // Column 2 of row 3 with 60 columns is index 182, which is bit 22 of map word 5.
    const std::size_t index = std::size_t{t.tile >> 16} * columns + (t.tile & 0xFFFFU);
    map[index / 32] |= 1U << (index % 32);
  }
  return words;
}

}  // namespace veilcaster::media::gpu
