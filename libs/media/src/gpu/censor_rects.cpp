/*
 * Brings a list of censor rectangles down to at most max_censor_rects. prune_rects goes from the
 * mildest step to the strongest: it copies a short list, then drops rectangles that lie inside
 * others, then merges overlapping ones into bounding boxes, and gives nothing if too many still
 * remain.
 */
#include "veilcaster/media/gpu/censor_rects.hpp"

#include <cmath>

namespace veilcaster::media::gpu {
namespace {

// The comparisons are strict, so rectangles that only share an edge do not overlap.
bool overlap(const CensorRegion& a, const CensorRegion& b) {
  return a.x + a.w > b.x && b.x + b.w > a.x && b.y + b.h > a.y && a.y + a.h > b.y;
}

// Bounding rectangle; std::fmin/fmax give the other value when one is not a number.
CensorRegion bounds(const CensorRegion& a, const CensorRegion& b) {
  const float left = std::fmin(a.x, b.x);
  const float top = std::fmin(a.y, b.y);
  const float right = std::fmax(a.x + a.w, b.x + b.w);
  const float bottom = std::fmax(a.y + a.h, b.y + b.h);
  return {left, top, right - left, bottom - top};
}

// Edges count as inside, so equal rectangles contain each other; prune_rects needs same_edges to
// keep one of them.
bool contains(const CensorRegion& outer, const CensorRegion& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

bool same_edges(const CensorRegion& a, const CensorRegion& b) {
  return a.x == b.x && a.y == b.y && a.x + a.w == b.x + b.w && a.y + a.h == b.y + b.h;
}

}  // namespace

std::vector<CensorRegion> merge_overlapping_rects(std::span<const CensorRegion> rects) {
  std::vector<CensorRegion> list(rects.begin(), rects.end());
  bool merged = true;
  // The search restarts after each merge, because the larger box may now reach a rectangle that
  // neither part touched. Each merge removes one entry, so the loop ends.
  while (merged) {
    merged = false;
    for (std::size_t i = 0; i < list.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < list.size(); ++j) {
        if (!overlap(list[i], list[j])) continue;
        list[i] = bounds(list[i], list[j]);
        // The last entry fills the gap, so the order of the input is not kept.
        list[j] = list.back();
        list.pop_back();
        merged = true;
        break;
      }
    }
  }
  return list;
}

std::optional<std::vector<CensorRegion>> prune_rects(std::span<const CensorRegion> rects) {
  if (rects.size() <= max_censor_rects) return std::vector<CensorRegion>(rects.begin(), rects.end());
  std::vector<CensorRegion> kept;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    bool inside_another = false;
    for (std::size_t j = 0; j < rects.size() && !inside_another; ++j) {
      if (j == i || !contains(rects[j], rects[i])) continue;
      // Of several equal rectangles the first is kept: a later equal one does not count.
      if (j > i && same_edges(rects[i], rects[j])) continue;
      inside_another = true;
    }
    if (!inside_another) kept.push_back(rects[i]);
  }
  if (kept.size() <= max_censor_rects) return kept;
  // A bounding box can cover area that no input covered, so merging comes only after dropping was
  // not enough.
  std::vector<CensorRegion> merged = merge_overlapping_rects(kept);
  if (merged.size() <= max_censor_rects) return merged;
  return std::nullopt;
}

}  // namespace veilcaster::media::gpu
