/*
 * Checks how a list of censor rectangles is shortened, against results worked out by hand.
 * Overlapping rectangles are joined into their bounding rectangle until no pair overlaps, and
 * pruning brings a list down to 64 entries or reports failure through an empty optional. A grid of
 * separate rectangles supplies lists of a chosen length on both sides of that limit.
 */
#include <gtest/gtest.h>

#include "veilcaster/media/gpu/censor_rects.hpp"

namespace veilcaster::media::gpu {
namespace {

TEST(MergeRects, OnlyOverlapsJoin) {
  struct Case {
    std::vector<CensorRegion> in;
    std::vector<CensorRegion> out;
  };
  // Rectangles that only share an edge, here at x = 0.5, stay apart.
  const Case cases[] = {
      {{}, {}},
      {{{0, 0, 0.5F, 0.5F}, {0.5F, 0, 0.5F, 0.5F}}, {{0, 0, 0.5F, 0.5F}, {0.5F, 0, 0.5F, 0.5F}}},
      {{{0, 0, 0.5F, 0.5F}, {0.25F, 0.25F, 0.5F, 0.5F}}, {{0, 0, 0.75F, 0.75F}}},
      // The merged rectangle then overlaps the third: a fresh scan joins it too.
      {{{0, 0, 0.2F, 0.6F}, {0.5F, 0.5F, 0.2F, 0.2F}, {0.1F, 0, 0.5F, 0.1F}}, {{0, 0, 0.7F, 0.7F}}},
  };
  for (const Case& c : cases) {
    const auto merged = merge_overlapping_rects(c.in);
    ASSERT_EQ(merged.size(), c.out.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
      EXPECT_FLOAT_EQ(merged[i].x, c.out[i].x);
      EXPECT_FLOAT_EQ(merged[i].y, c.out[i].y);
      EXPECT_FLOAT_EQ(merged[i].w, c.out[i].w);
      EXPECT_FLOAT_EQ(merged[i].h, c.out[i].h);
    }
  }
}

std::vector<CensorRegion> disjoint(std::size_t n) {
  std::vector<CensorRegion> out;
  // NOLINTNEXTLINE(bugprone-integer-division): i / 10 is the row of a 10-column grid
  for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<float>(i % 10) * 0.1F, (i / 10) * 0.1F, 0.05F, 0.05F});
  return out;
}

TEST(PruneRects, BoundsTheListOrGivesUp) {
  auto one_inside = disjoint(64);
  one_inside.push_back({0.01F, 0.01F, 0.02F, 0.02F});  // inside the first
  const std::vector<CensorRegion> identical(65, CensorRegion{0.1F, 0.1F, 0.2F, 0.2F});
  auto overlapping = disjoint(63);
  // This one ends at 0.98 and the next at 0.99, so neither contains the other, and both lie below
  // the grid, whose 63 entries end at y = 0.65.
  overlapping.push_back({0.9F, 0.9F, 0.08F, 0.08F});
  overlapping.push_back({0.95F, 0.95F, 0.04F, 0.04F});

  auto pruned = prune_rects(one_inside);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, disjoint(64));
  pruned = prune_rects(identical);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, std::vector<CensorRegion>{identical.front()});
  // One more than the limit, with nothing to drop or join.
  EXPECT_FALSE(prune_rects(disjoint(65)));
  pruned = prune_rects(overlapping);  // no containment, but merging fits
  ASSERT_TRUE(pruned);
  EXPECT_EQ(pruned->size(), 64U);
  EXPECT_EQ(prune_rects(disjoint(64)), disjoint(64));
}

}  // namespace
}  // namespace veilcaster::media::gpu
