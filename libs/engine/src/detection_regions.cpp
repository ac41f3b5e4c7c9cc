/*
 * Turns detector boxes into the screen areas to be censored. add_detections filters each new
 * result against recent ones and files it in the history by frame id; regions_for_frame later
 * picks the records that matter for one frame, enlarges their boxes and merges those that overlap
 * heavily. The history is the only state carried between the two, and the picking relies on its
 * ascending frame ids. Box coordinates are fractions of the frame, from 0 to 1.
 */
#include "veilcaster/engine/detection_regions.hpp"

#include <algorithm>
#include <cmath>

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

constexpr float kWideAspect = 1.7777778f;  // 16 / 9 as a 32-bit float
// Trimming by this age stops at two records, so the newest results survive however old they are.
constexpr core::Duration kHistoryKept = 5s;
constexpr std::uint32_t kShortestHoldMs = 300;

// Centres may lie apart by at most the larger width and the larger height: with widths 0.1 and
// 0.2, up to 0.2 horizontally.
bool near(const detect::DetectionBox& b, const detect::DetectionBox& r) {
  return std::abs((r.x + r.w / 2) - (b.x + b.w / 2)) <= std::max(b.w, r.w) &&
         std::abs((r.y + r.h / 2) - (b.y + b.h / 2)) <= std::max(b.h, r.h);
}

// max() that ignores an operand that is not a number.
float max_ignoring_nan(float a, float b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// The region is square in pixels on a 16:9 frame, so the width is first converted to units of
// frame height. Box 0.09 × 0.1 with censor_area 0.25: 0.09 × 16/9 = 0.16 beats 0.1, side = 0.2,
// region 0.1125 × 0.2. Parts beyond the frame edge are cut off, not shifted inwards.
CensorRegion region_for_box(const detect::DetectionBox& box, float censor_area) {
  const float side = max_ignoring_nan(box.w * kWideAspect, box.h) * (1.0f + censor_area);
  const float cx = box.x + box.w / 2.0f;
  const float cy = box.y + box.h / 2.0f;
  const float half_width = (side / kWideAspect) / 2.0f;
  const float half_height = side / 2.0f;
  const float left = std::max(cx - half_width, 0.0f);
  const float top = std::max(cy - half_height, 0.0f);
  const float right = std::min(cx + half_width, 1.0f);
  const float bottom = std::min(cy + half_height, 1.0f);
  return {left, top, right - left, bottom - top};
}

float area(const CensorRegion& r) { return r.w * r.h; }

// Merges `added` into the first collected region it covers by more than half of the smaller
// area; appends it when none qualifies.
void merge_or_append(std::vector<CensorRegion>& collected, const CensorRegion& added) {
  for (auto& existing : collected) {
    const float a = area(existing);
    const float b = area(added);
    float smaller;
    if (std::isnan(a)) smaller = b;
    else if (std::isnan(b)) smaller = a;
    else smaller = std::min(a, b);
    // Written negated so that NaN is skipped as well as zero, which must not reach the division
    // below.
    if (!(smaller > 0.0f)) continue;
    const float overlap_w = std::max(
        0.0f, std::min(existing.x + existing.w, added.x + added.w) - std::max(existing.x, added.x));
    const float overlap_h = std::max(
        0.0f, std::min(existing.y + existing.h, added.y + added.h) - std::max(existing.y, added.y));
    if (overlap_w * overlap_h / smaller > 0.5f) {
      const float left = std::min(existing.x, added.x);
      const float top = std::min(existing.y, added.y);
      const float right = std::max(existing.x + existing.w, added.x + added.w);
      const float bottom = std::max(existing.y + existing.h, added.y + added.h);
      existing = {left, top, right - left, bottom - top};
      return;
    }
  }
  collected.push_back(added);
}

}  // namespace

void add_detections(DetectionHistory& history, std::vector<detect::DetectionBox> boxes, core::TimePoint captured,
                    std::uint64_t frame_id, float threshold, std::uint32_t hold_ms, core::TimePoint now) {
  // A hold of 100 ms is raised to 300 and gives a 600 ms window; 500 ms gives one second.
  const core::Duration window = 2 * std::chrono::milliseconds(std::max(hold_ms, kShortestHoldMs));
  std::vector<const detect::DetectionBox*> recent;
  for (const auto& record : history) {
    if (record.captured > captured || captured - record.captured <= window)
      for (const auto& box : record.boxes) recent.push_back(&box);
  }
  std::vector<detect::DetectionBox> kept;
  for (auto& box : boxes) {
    // A box under the threshold stays only near a recently kept one. Kept weak boxes count as
    // support too, so a fading detection can carry itself from result to result.
    const bool strong = box.score >= threshold;
    if (strong || std::any_of(recent.begin(), recent.end(), [&](const auto* r) { return near(box, *r); }))
      kept.push_back(box);
  }

  // Results may arrive out of order; inserting before the first higher id keeps the history
  // sorted.
  const auto position = std::find_if(history.begin(), history.end(),
                                     [&](const DetectionRecord& record) { return record.frame_id > frame_id; });
  history.insert(position, DetectionRecord{std::move(kept), captured, frame_id});
  while (history.size() >= 3 && now - history.front().captured > kHistoryKept) history.pop_front();
}

FrameRegions regions_for_frame(const DetectionHistory& history, std::uint64_t frame_id, core::TimePoint frame_time,
                               core::Duration hold, bool scan_before_show, float censor_area) {
  std::vector<const DetectionRecord*> taken;
  // Newest first: the newest record not after the frame always counts, older ones while they
  // lie within the hold of the frame time.
  auto it = history.rbegin();
  while (it != history.rend() && it->frame_id > frame_id) ++it;
  if (it != history.rend()) {
    taken.push_back(&*it);
    for (++it; it != history.rend(); ++it) {
      const bool within_hold = it->captured > frame_time || frame_time - it->captured <= hold;
      if (!within_hold) break;
      taken.push_back(&*it);
    }
  }
  if (scan_before_show) {
    // Adds the frame's own record or, without one, the next later. If the walk already took it,
    // its boxes merge into the regions they made before.
    const auto own = std::find_if(history.begin(), history.end(),
                                  [&](const DetectionRecord& record) { return record.frame_id >= frame_id; });
    if (own != history.end()) taken.push_back(&*own);
  }

  FrameRegions result;
  for (const auto* record : taken) {
    for (const auto& box : record->boxes) merge_or_append(result.regions, region_for_box(box, censor_area));
  }
  // Regions beyond what the compositor can draw are kept: the renderer then covers the whole
  // frame rather than letting a detected area through.
  result.overflow = result.regions.size() > kMaxRegions;
  return result;
}

}  // namespace veilcaster::engine
