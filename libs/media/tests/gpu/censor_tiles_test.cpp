// Which 32 x 16 pixel tiles the censor pass shades.
#include "gpu/censor_tiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veilcaster::media::gpu {
namespace {

std::uint32_t tile(std::uint32_t x, std::uint32_t y) { return x | (y << 16); }

std::vector<std::uint32_t> places(const std::vector<CensorTile>& tiles) {
  std::vector<std::uint32_t> out;
  for (const CensorTile& t : tiles) out.push_back(t.tile);
  return out;
}

TEST(CensorTiles, TilesWithinHalfAPixelOfABox) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    std::vector<CensorRegion> rects;
    std::uint32_t w, h;
    std::vector<std::uint32_t> tiles;
  };
  const Case cases[] = {
      // Pixels 40..50 x 20..30 of 128 x 64: one tile.
      {"inside one tile", {{40 / 128.0F, 20 / 64.0F, 10 / 128.0F, 10 / 64.0F}}, 128, 64, {tile(1, 1)}},
      // Ending on a tile edge (x = 64) reaches the next tile's first pixel centre only by 0.5.
      {"ending on an edge", {{40 / 128.0F, 20 / 64.0F, 24 / 128.0F, 10 / 64.0F}}, 128, 64, {tile(1, 1), tile(2, 1)}},
      {"ending half a pixel short", {{40 / 128.0F, 20 / 64.0F, 22.5F / 128.0F, 10 / 64.0F}}, 128, 64, {tile(1, 1)}},
      {"two rows", {{0.0F, 14 / 64.0F, 8 / 128.0F, 4 / 64.0F}}, 128, 64, {tile(0, 0), tile(0, 1)}},
      {"the whole frame, sorted row by row",
       {{0.0F, 0.0F, 1.0F, 1.0F}},
       64,
       32,
       {tile(0, 0), tile(1, 0), tile(0, 1), tile(1, 1)}},
      {"beyond the frame is clipped",
       {{0.9F, 0.9F, 5.0F, 5.0F}, {-3.0F, -3.0F, 3.05F, 3.1F}},
       64,
       32,
       {tile(0, 0), tile(1, 1)}},
      {"overlapping rectangles list a tile once",
       {{0.1F, 0.1F, 0.1F, 0.1F}, {0.12F, 0.12F, 0.1F, 0.1F}},
       64,
       32,
       {tile(0, 0)}},
      {"an odd width's last partial tile", {{0.98F, 0.0F, 0.02F, 0.1F}}, 100, 50, {tile(3, 0)}},
      {"empty and broken rectangles reach nothing",
       {{0.5F, 0.5F, 0.0F, 0.2F}, {nan, 0.1F, 0.2F, 0.2F}, {0.1F, 0.1F, nan, 0.2F}, {-inf, 0.0F, inf, 1.0F}},
       64,
       32,
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(places(censor_tiles(c.rects, c.w, c.h)), c.tiles) << c.what;
  }
}

// The kernel culls a tile's blocks against the rectangles named for the tile alone: each tile
// must name every rectangle that reaches it, and none that does not, in both words.
TEST(CensorTiles, EachTileNamesTheRectanglesThatReachIt) {
  // 64 x 32: tiles (0, 0), (1, 0), (0, 1), (1, 1). Rectangle 0 lies in tile (0, 0), rectangle
  // 1 spans the top row, rectangles 2 to 39 are empty, rectangle 40 lies in tile (1, 1) and
  // rectangle 63 covers the whole frame.
  std::vector<CensorRegion> rects(64, CensorRegion{0.5F, 0.5F, 0.0F, 0.0F});
  rects[0] = {4 / 64.0F, 4 / 32.0F, 8 / 64.0F, 8 / 32.0F};
  rects[1] = {10 / 64.0F, 2 / 32.0F, 44 / 64.0F, 6 / 32.0F};
  rects[40] = {40 / 64.0F, 20 / 32.0F, 8 / 64.0F, 8 / 32.0F};
  rects[63] = {0.0F, 0.0F, 1.0F, 1.0F};
  const std::vector<CensorTile> expected = {
      {tile(0, 0), 0b11, 1U << 31, 0},
      {tile(1, 0), 0b10, 1U << 31, 0},
      {tile(0, 1), 0, 1U << 31, 0},
      {tile(1, 1), 0, (1U << 8) | (1U << 31), 0},
  };
  EXPECT_EQ(censor_tiles(rects, 64, 32), expected);
}

// The picture pass leaves the tiles whose bit is set to the tiles pass, so the map must mark
// exactly the listed tiles, counted row by row over the frame's tile columns.
TEST(CensorTiles, TheMapMarksTheListedTilesAfterTheList) {
  // 1000 x 50: 32 tile columns (the last partial) and 4 rows, so tile (1, 1) is number 33.
  const std::vector<CensorTile> tiles = {{tile(1, 0), 1, 0, 0}, {tile(31, 0), 2, 0, 0}, {tile(1, 1), 4, 0, 0}};
  const std::vector<std::uint32_t> words = tile_list_with_map(tiles, 1000, 50);
  ASSERT_EQ(words.size(), 3 * 4 + 4);  // 128 tiles fit one group of four words
  EXPECT_EQ(std::vector<std::uint32_t>(words.begin(), words.begin() + 4),
            (std::vector<std::uint32_t>{tile(1, 0), 1, 0, 0}));
  EXPECT_EQ(std::vector<std::uint32_t>(words.begin() + 12, words.end()),
            (std::vector<std::uint32_t>{(1U << 1) | (1U << 31), 1U << 1, 0, 0}));
  EXPECT_TRUE(tile_list_with_map({}, 1000, 50).empty());
}

}  // namespace
}  // namespace veilcaster::media::gpu
