#pragma once
// The detection history, how a detector result joins it, and the rule that turns it into the
// censor regions of one frame.

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/detect/detection_box.hpp"
#include "veilcaster/engine/censor_region.hpp"

namespace veilcaster::engine {

// One entry of the engine's detection history, ordered by frame id (oldest first).
struct DetectionRecord {
  std::vector<detect::DetectionBox> boxes;
  core::TimePoint captured;
  std::uint64_t frame_id = 0;
};

using DetectionHistory = std::deque<DetectionRecord>;

// A frame id that takes every result up to now.
inline constexpr std::uint64_t kEveryFrame = std::numeric_limits<std::uint64_t>::max();

// Most rectangles the compositor draws.
inline constexpr std::size_t kMaxRegions = 64;

struct FrameRegions {
  std::vector<CensorRegion> regions;
  // More regions remained after merging than the compositor can draw (kMaxRegions). The list
  // is not cut: dropping regions would let detected areas through, so the renderer covers
  // the whole frame instead.
  bool overflow = false;
};

// Adds a detector result for frame `frame_id`, captured at `captured`. A box scoring below
// `threshold` stays only next to a box (of any label) of a record captured at most
// 2 × max(hold_ms, 300 ms) before the result, or after it: centres apart by no more than the
// larger width across and the larger height down. The record goes before the first one with a
// larger frame id, also when it has no box left; then records captured more than 5 s before `now`
// leave from the front, the two newest always kept.
void add_detections(DetectionHistory& history, std::vector<detect::DetectionBox> boxes, core::TimePoint captured,
                    std::uint64_t frame_id, float threshold, std::uint32_t hold_ms, core::TimePoint now);

// The regions for frame `frame_id` captured at `frame_time`: the newest result not after the
// frame, the older ones within `hold`, and with `scan_before_show` the frame's own (or the next)
// result; each box grown into a square of (1 + censor_area) times its larger side and merged
// with regions it mostly overlaps.
FrameRegions regions_for_frame(const DetectionHistory& history, std::uint64_t frame_id, core::TimePoint frame_time,
                               core::Duration hold, bool scan_before_show, float censor_area);

}  // namespace veilcaster::engine
