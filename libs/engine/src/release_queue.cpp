/*
 * Decides when queued frames leave and whether they go out with censor regions, plain or fully
 * covered. A release step first marks frames checked and feeds the latency of the oldest newly
 * marked one to the pacer, whose pace sets the due times. It then works from the front until a
 * frame is not yet due, or is unchecked and may neither be covered nor dropped.
 */
#include "release_queue.hpp"

#include <algorithm>
#include <chrono>

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

constexpr core::Duration kLatencyWindow = 2s;
constexpr core::Duration kPaceMargin = 6ms;
constexpr core::Duration kPaceCeiling = 350ms;
// Limits the time credited to one fall: even after a long pause, the pace drops by at most 10 ms
// (250 ms × 0.04).
constexpr core::Duration kGapCap = 250ms;
constexpr core::Duration kDropAge = 400ms;
constexpr std::size_t kDropLength = 25;
constexpr core::Duration kFailsafeAfter = 1s;

}  // namespace

void Pacer::add_latency(core::TimePoint now, core::Duration latency) {
  samples_.push_back({now, latency});
  while (!samples_.empty() && now - samples_.front().at > kLatencyWindow) samples_.pop_front();
  core::Duration worst{0};
  for (const auto& sample : samples_) worst = std::max(worst, sample.latency);
  const core::Duration candidate = std::min(worst + kPaceMargin, kPaceCeiling);
  const core::Duration gap = last_update_ ? std::min(core::saturating_elapsed(*last_update_, now), kGapCap)
                                          : core::Duration{0};
  last_update_ = now;
  if (candidate >= pace_) {
    pace_ = candidate;
    return;
  }
  // 0.04 × gap, computed in nanoseconds; the subtraction stops at zero.
  const core::Duration fall{static_cast<core::Duration::rep>(static_cast<double>(gap.count()) * 0.04)};
  // With a pace of 120 ms, a candidate of 100 ms and a gap of 50 ms, the pace falls by 2 ms to 118
  // ms.
  const core::Duration lowered = pace_ > fall ? pace_ - fall : core::Duration{0};
  pace_ = std::max(candidate, lowered);
}

void Pacer::reset() {
  samples_.clear();
  pace_ = core::Duration{0};
  last_update_.reset();
}

void ReleaseQueue::clear() {
  pending_.clear();
  waiting_since_.reset();
  pacer_.reset();
}

std::optional<core::TimePoint> ReleaseQueue::front_due() const {
  // An unchecked front has no due time yet, so the main loop falls back to its ordinary timeout.
  if (pending_.empty() || !pending_.front().checked) return std::nullopt;
  return pending_.front().captured + pacer_.pace();
}

bool CheckState::frame_checked(std::uint64_t frame_id) const {
  // A check that is switched off counts as done. An answer for frame 8 also settles frames 6 and
  // 7, which may never have had a job.
  const bool detector_done = !(protection_enabled && nudity_guard) ||
                             (newest_detection_id && *newest_detection_id >= frame_id);
  const bool text_done = !text_needs_results || (newest_text_id && *newest_text_id >= frame_id);
  return detector_done && text_done;
}

std::size_t ReleaseQueue::mark_checked(const CheckState& checks) {
  // Unchecked frames always form the tail of the queue.
  auto first_unchecked = std::find_if(pending_.begin(), pending_.end(),
                                      [](const PendingFrame& f) { return !f.checked; });
  std::size_t marked = 0;
  for (auto it = first_unchecked; it != pending_.end(); ++it) {
    // Stops at the first frame still waiting, even if later ones could pass, so checked frames
    // stay together at the front. Without waiting, the whole tail is marked at once.
    if (checks.wait_for_checks() && !checks.frame_checked(it->frame_id)) break;
    it->checked = true;
    it->unverified = checks.protection_enabled && !checks.settled;
    ++marked;
  }
  return marked;
}

void ReleaseQueue::release(core::TimePoint now, const CheckState& checks, ReleaseSink& sink, const core::Clock& clock) {
  // The first frame made checked in this step is the oldest one among them.
  const auto first_unchecked = std::find_if(pending_.begin(), pending_.end(),
                                            [](const PendingFrame& f) { return !f.checked; });
  // Copied before mark_checked() runs, because afterwards the same search would find a different
  // frame.
  const std::optional<core::TimePoint> oldest_captured = first_unchecked == pending_.end()
                                                             ? std::nullopt
                                                             : std::optional(first_unchecked->captured);
  if (mark_checked(checks) > 0 && oldest_captured) {
    pacer_.add_latency(now, core::saturating_elapsed(*oldest_captured, now));
  }

  const auto output_failsafe = [&] {
    PendingFrame frame = std::move(pending_.front());
    pending_.pop_front();
    sink.count_failsafe();
    sink.render(frame, {}, true);
  };

  while (!pending_.empty()) {
    PendingFrame& front = pending_.front();
    if (front.checked) {
      if (now < front.captured + pacer_.pace()) break;  // not due yet
      // At a pace of 100 ms, frames captured at 0 and 16 ms are due at 100 and 116 ms; at 120 ms
      // the first is skipped.
      if (pending_.size() >= 2 && pending_[1].checked && now >= pending_[1].captured + pacer_.pace()) {
        pending_.pop_front();  // a newer frame is due too: only the newest goes out
        ++counters_.frames_skipped;
        continue;
      }
      PendingFrame frame = std::move(front);
      pending_.pop_front();
      if (!checks.protection_enabled) {
        sink.render(frame, {}, false);
      } else if (!checks.settled || frame.unverified) {
        sink.count_failsafe();
        sink.render(frame, {}, true);
      } else {
        // Regions are requested at output, not when the frame was marked, so the sink can use
        // results that arrived in between.
        sink.render(frame, sink.regions_for(frame), false);
      }
      continue;
    }
    // Read afresh, since renders earlier in this loop take time that `now` does not include.
    const core::Duration age = clock.elapsed_since(front.ingested);
    const auto last = sink.last_output_time();
    const core::Duration since = last ? clock.elapsed_since(*last)
                                      : clock.elapsed_since(waiting_since_.value_or(front.ingested));
    // Tested before the drop rule, so a stalled check leads to a covered picture instead of
    // endless drops without output.
    if (since > kFailsafeAfter) {
      output_failsafe();
      continue;
    }
    // The last remaining frame is kept however old it is, so the failsafe has something to show.
    if (pending_.size() >= 2 && (pending_.size() >= kDropLength || age > kDropAge)) {
      pending_.pop_front();
      ++counters_.frames_dropped;
      continue;
    }
    break;
  }
}

}  // namespace veilcaster::engine
