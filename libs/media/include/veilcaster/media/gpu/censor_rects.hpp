#pragma once
// Censor rectangles normalised to the output frame, and the two rules that bound their list.

#include <optional>
#include <span>
#include <vector>

namespace veilcaster::media::gpu {

// x and w as fractions of the output frame's width, y and h of its height.
struct CensorRegion {
  float x = 0.0F;
  float y = 0.0F;
  float w = 0.0F;
  float h = 0.0F;

  friend bool operator==(const CensorRegion&, const CensorRegion&) = default;
};

// The compositor draws at most this many rectangles per frame.
inline constexpr std::size_t max_censor_rects = 64;

// Joins overlapping rectangles (touching ones stay apart) into their bounding rectangles
// until no two overlap.
std::vector<CensorRegion> merge_overlapping_rects(std::span<const CensorRegion> rects);

// The list bounded to 64 rectangles: unchanged when it already fits; otherwise rectangles
// inside others are dropped, then overlapping ones merged. None when even that leaves more
// than 64: the caller then covers the whole frame rather than dropping regions.
std::optional<std::vector<CensorRegion>> prune_rects(std::span<const CensorRegion> rects);

}  // namespace veilcaster::media::gpu
