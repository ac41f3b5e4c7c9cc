// Crop planning, reply handling and regions of the scene check.
#include "scene_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "veilcaster/core/log.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;
constexpr const char* kTarget = "veilcaster_engine::scene";

// Scores of different batches arrive in different replies, so they can confirm each other only
// while each is younger than this. A score exactly 2.5 s old no longer counts.
constexpr core::Duration kScoreLifetime = 2500ms;
constexpr core::Duration kFailurePause = 500ms;
constexpr core::Duration kShortestHitHold = 300ms;
constexpr core::Duration kShortestDenseHold = 2500ms;
constexpr float kHitScore = 0.8F;
constexpr float kNeighbourScore = 0.6F;
constexpr int kGridColumns = 32, kGridRows = 18;

// Out-of-range values are clamped because casting them to an integer would be undefined;
// 2147483647.0F is really 2^31 as a float, so the test also catches that value. Only the plan key
// uses the result, the crops keep their fractions.
std::int32_t rounded_pixels(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::round(v);  // halves away from zero
  if (r >= 2147483647.0F) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0F) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// 60 crops become batches of 25, 25 and 10, in unchanged order; an empty list adds no batch.
void append_batches(std::vector<std::vector<Crop>>& batches, const std::vector<Crop>& crops) {
  for (std::size_t at = 0; at < crops.size(); at += kSceneJobCrops) {
    const auto end = crops.begin() + static_cast<std::ptrdiff_t>(std::min(crops.size(), at + kSceneJobCrops));
    batches.emplace_back(crops.begin() + static_cast<std::ptrdiff_t>(at), end);
  }
}

// Positions of `count + 1` crops of `side` along an extent, or one centred crop when count is 0.
std::vector<float> positions(float start, float extent, float side, std::size_t steps) {
  std::vector<float> at;
  if (steps == 0) {
    at.push_back(start + (extent - side) / 2);
    return at;
  }
  for (std::size_t j = 0; j <= steps; ++j) {
    // With start 0, extent 1920, side 1080 and 2 steps this gives 0, 420 and 840, and the last
    // crop ends at 840 + 1080 = 1920.
    at.push_back(start + static_cast<float>(j) * (extent - side) / static_cast<float>(steps));
  }
  return at;
}

std::size_t steps_across(float extent, float side) {
  // Rounding up keeps the distance between crops at half a side or less: (1920 - 1080) / 540 =
  // 1.56 becomes 2 steps. An extent equal to the side gives 0 and so a single crop.
  const float steps = std::ceil((extent - side) / (side / 2));
  return steps > 0 ? static_cast<std::size_t>(steps) : 0;
}

float intersection(const CensorRegion& a, const CensorRegion& b) {
  const float w = std::max(0.0F, std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
  const float h = std::max(0.0F, std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y));
  return w * h;
}

// The picture area of the plan as fractions of the output frame.
CensorRegion picture_area(const ScenePlanKey& key) {
  // The 1 stands in for an output size of 0 and avoids a division by zero. The key of a state
  // without a plan is all zero and yields an empty area, which mostly_active rejects.
  const float ow = key.width == 0 ? 1.0F : static_cast<float>(key.width);
  const float oh = key.height == 0 ? 1.0F : static_cast<float>(key.height);
  return {static_cast<float>(key.x) / ow, static_cast<float>(key.y) / oh, static_cast<float>(key.w) / ow,
          static_cast<float>(key.h) / oh};
}

bool scored_recently(const ActiveCrop& crop, core::TimePoint t) {
  return crop.scored_at && (*crop.scored_at > t || t - *crop.scored_at < kScoreLifetime);
}

bool is_hit(std::size_t i, const std::vector<ActiveCrop>& crops, const std::vector<float>& current,
            std::span<const CensorRegion> detector_regions) {
  if (current[i] < kHitScore) return false;  // a NaN score goes on to the tests below
  const CensorRegion& r = crops[i].rect;
  const float area = r.w * r.h;
  int neighbours = 0;
  for (std::size_t j = 0; j < crops.size(); ++j) {
    // Written as a negated comparison so that a neighbour with a NaN score is skipped.
    if (j == i || !(current[j] >= kNeighbourScore)) continue;
    const CensorRegion& o = crops[j].rect;
    // Measuring against the smaller of the two crops lets a small crop lying inside a large one
    // count as its neighbour, so crops of different sizes confirm each other.
    if (intersection(r, o) >= 0.5F * std::min(area, o.w * o.h)) ++neighbours;
  }
  if (neighbours > 2) return true;
  float covered = 0;
  for (const auto& region : detector_regions) covered += intersection(r, region);
  return covered >= 0.01F * area;
}

// Whether at least half of the picture area lies under crops active at `t`.
bool mostly_active(const SceneState& state, core::TimePoint t) {
  const CensorRegion area = picture_area(state.key);
  if (area.w <= 0 || area.h <= 0) return false;
  int counted = 0;
  for (int row = 0; row < kGridRows; ++row) {
    for (int column = 0; column < kGridColumns; ++column) {
      // Crops overlap, so adding up their areas would count shared parts twice. Instead the
      // centres of 32 x 18 = 576 cells are tested, and 288 of them under active crops are enough.
      const float px = area.x + (static_cast<float>(column) + 0.5F) / kGridColumns * area.w;
      const float py = area.y + (static_cast<float>(row) + 0.5F) / kGridRows * area.h;
      const bool inside = std::any_of(state.active.begin(), state.active.end(), [&](const ActiveCrop& crop) {
        const CensorRegion& r = crop.rect;
        return crop.active_at(t) && px >= r.x && px <= r.x + r.w && py >= r.y && py <= r.y + r.h;
      });
      if (inside) ++counted;
    }
  }
  return counted * 2 >= kGridColumns * kGridRows;
}

// Stores the scores of one batch, then judges the crops of all batches again, because a new score
// can confirm a neighbour that was scored in an earlier reply.
void apply_scores(SceneState& state, SceneScores& reply, std::span<const CensorRegion> detector_regions,
                  core::Duration hold, core::TimePoint t) {
  const float ms = (static_cast<float>(reply.elapsed.count() % 1'000'000'000) / 1e9F +
                    // NOLINTNEXTLINE(bugprone-integer-division): the whole seconds are wanted
                    static_cast<float>(reply.elapsed.count() / 1'000'000'000)) *
                   1000.0F;
  float best = 0;
  for (float s : reply.scores)
    if (!std::isnan(s)) best = std::max(best, s);
  VC_LOG_DEBUG(kTarget, "Szenen-Ergebnis {}: {:.0f} ms, max {:.2f}", reply.batch_index, ms, best);

  state.in_flight = false;
  // The new time weighs a fifth: an average of 100 ms and a run of 200 ms give 120 ms.
  state.scene_ms = 0.2F * ms + 0.8F * state.scene_ms;
  // The check rests as long as its last run took, so it adapts to the machine.
  const double seconds = std::chrono::duration<double>(reply.elapsed).count();
  state.next_run = t + std::chrono::round<core::Duration>(std::chrono::duration<double>(seconds));

  std::size_t offset = 0;
  // The active list holds the batches end to end, so with batches of 24, 25 and 25 crops the
  // scores of batch 2 start at slot 49. The bounds here and in the loop below keep writes inside
  // the list.
  for (std::size_t b = 0; b < std::min(reply.batch_index, state.batches.size()); ++b) offset += state.batches[b].size();
  for (std::size_t i = 0; i < reply.scores.size() && offset + i < state.active.size(); ++i) {
    state.active[offset + i].score = reply.scores[i];
    state.active[offset + i].scored_at = t;
    state.active[offset + i].awaiting_renewal = false;  // the result that could renew it is here
  }
  // Cleared by every scored reply; unless the picture proves dense again below, the cover ends
  // once dense_until has passed.
  state.dense_awaiting_renewal = false;

  // A score that is missing or too old counts as 0, so it can neither make a hit nor confirm one.
  std::vector<float> current(state.active.size(), 0.0F);
  for (std::size_t i = 0; i < state.active.size(); ++i) {
    if (scored_recently(state.active[i], t)) current[i] = state.active[i].score;
  }
  const core::Duration hit_hold = std::max(hold, kShortestHitHold);
  std::vector<bool> hits(state.active.size());
  for (std::size_t i = 0; i < state.active.size(); ++i) hits[i] = is_hit(i, state.active, current, detector_regions);
  for (std::size_t i = 0; i < state.active.size(); ++i) {
    ActiveCrop& crop = state.active[i];
    if (hits[i]) {
      // A hold setting of 200 ms still covers for 300 ms. The hold restarts at each reply in which
      // the crop is a hit, even when the reply was for another batch.
      crop.active_until = t + hit_hold;
      crop.awaiting_renewal = true;
    } else if (!scored_recently(crop, t) && !crop.awaiting_renewal) {
      // A crop that just scored low is not uncovered at once: its remaining hold runs out first.
      // The entry is dropped only when the score is stale and no renewal is pending.
      crop.active_until.reset();
    }
  }

  // In a 1920 x 1080 picture one whole-height crop covers 56 % by itself; requiring four active
  // crops keeps a single hit from covering everything.
  if (state.active_count(t) >= 4 && mostly_active(state, t)) {
    state.dense_until = t + std::max(hold, kShortestDenseHold);
    state.dense_awaiting_renewal = true;
  }
}

}  // namespace

// The in_flight flag is left alone, since a job already sent is still to be answered and that
// reply clears it.
void SceneState::clear_results() {
  dense_until.reset();
  dense_awaiting_renewal = false;
  for (auto& crop : active) {
    crop.scored_at.reset();
    crop.active_until.reset();
    crop.awaiting_renewal = false;
    crop.score = 0;
  }
}

std::size_t SceneState::active_count(core::TimePoint t) const {
  return static_cast<std::size_t>(
      std::count_if(active.begin(), active.end(), [&](const ActiveCrop& crop) { return crop.active_at(t); }));
}

std::vector<Crop> tile_square_crops(float x, float y, float w, float h, float r) {
  const float side = std::min({r, w, h});
  // An area less than a pixel high or wide shows nothing to score, and tiling it would divide
  // by zero or, for a sliver, make millions of crops whose hit test never ends.
  if (!(side >= 1) || !std::isfinite(side)) return {};
  const auto columns = positions(x, w, side, steps_across(w, side));
  const auto rows = positions(y, h, side, steps_across(h, side));
  std::vector<Crop> crops;
  crops.reserve(columns.size() * rows.size());
  for (float top : rows) {
    for (float left : columns) crops.push_back({left, top, side});
  }
  return crops;
}

std::vector<std::vector<Crop>> build_crops(float x, float y, float w, float h) {
  const float s = std::min(w, h);  // w when h is not a number
  // For 1920 x 1080 this makes 3 whole-height, 21 half-size and 50 third-size crops, 74 in all, in
  // batches of 24, 25 and 25. For 2560 x 1080 it would be 4 + 27 + 70 = 101, so the third-size
  // crops are left out.
  const auto whole = tile_square_crops(x, y, w, h, s);
  const auto half = tile_square_crops(x, y, w, h, s * 0.5F);
  const auto third = tile_square_crops(x, y, w, h, s / 3);

  std::vector<Crop> first = whole;
  first.insert(first.end(), half.begin(), half.end());
  std::vector<std::vector<Crop>> batches;
  append_batches(batches, first);
  if (first.size() + third.size() <= 3 * kSceneJobCrops) append_batches(batches, third);
  return batches;
}

std::optional<ScenePlan> plan_scene_crops(SceneState& state, std::uint32_t width, std::uint32_t height, float x,
                                          float y, float w, float h, const core::Clock& clock) {
  // Comparing whole pixels keeps the plan, and with it scores and holds, when the picture area
  // moves only by a fraction that rounds the same.
  const ScenePlanKey key{width, height, rounded_pixels(x), rounded_pixels(y), rounded_pixels(w), rounded_pixels(h)};
  if (key != state.key) {
    state.key = key;
    state.batches = build_crops(x, y, w, h);
    const std::size_t n = state.batches.size();
    state.order.clear();
    // Three batches are visited as 0, 1, 0, 2. Without any batch the order stays empty, and the
    // check for that below also prevents a modulo by zero.
    if (n == 1) state.order.push_back(0);
    for (std::size_t b = 1; b < n; ++b) {
      // The largest crops, in batch 0, are scored every second job.
      state.order.push_back(0);
      state.order.push_back(b);
    }
    // The slots must follow the batches crop by crop, because apply_scores finds them by counting.
    state.active.clear();
    const float ow = static_cast<float>(width), oh = static_cast<float>(height);
    for (const auto& batch : state.batches) {
      for (const Crop& crop : batch)
        state.active.push_back({{}, {}, {crop.x / ow, crop.y / oh, crop.side / ow, crop.side / oh}, 0});
    }
    state.cursor = 0;
  }

  if (!state.ready || state.in_flight || state.order.empty() || clock.now() < state.next_run) return std::nullopt;
  const std::size_t index = state.order[state.cursor % state.order.size()];
  // The cursor does not move here but in submit_scene_job, so a batch that could not be sent is
  // offered again.
  return ScenePlan{index, state.batches[index]};
}

void submit_scene_job(SceneState& state, std::size_t batch_index, media::IngestedFramePtr frame,
                      std::vector<Crop> crops) {
  if (!state.job_tx) return;
  if (!state.job_tx.send(SceneJob{std::move(crops), std::move(frame), batch_index})) return;
  // Set only after a successful send: without a job no reply would come to clear it, and planning
  // would stop for good.
  state.in_flight = true;
  ++state.cursor;
}

// A value comes back only for a load outcome; replies to jobs change the state and return nothing.
std::optional<SceneLoadOutcome> apply_scene_result(SceneState& state, SceneReply reply,
                                                   std::span<const CensorRegion> detector_regions, core::Duration hold,
                                                   const core::Clock& clock) {
  if (auto* ready = std::get_if<SceneReady>(&reply)) {
    state.ready = !ready->error;
    state.failed = ready->error.has_value();
    return SceneLoadOutcome{std::move(ready->error)};
  }
  if (std::holds_alternative<SceneFailed>(reply)) {
    // Scores and holds stay untouched, so crops awaiting renewal remain covered through a failed
    // job.
    state.in_flight = false;
    state.next_run = clock.now() + kFailurePause;
    return std::nullopt;
  }
  apply_scores(state, std::get<SceneScores>(reply), detector_regions, hold, clock.now());
  return std::nullopt;
}

std::vector<CensorRegion> scene_regions(const SceneState& state, const core::Clock& clock) {
  const core::TimePoint t = clock.now();
  if (state.dense_at(t)) return {picture_area(state.key)};
  std::vector<CensorRegion> regions;
  for (const auto& crop : state.active) {
    if (crop.active_at(t)) regions.push_back(crop.rect);
  }
  return regions;
}

}  // namespace veilcaster::engine
