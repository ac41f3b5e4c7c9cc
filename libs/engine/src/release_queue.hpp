#pragma once
// Frames waiting for their checks and their output time, and the pace that keeps the output a
// steady delay behind capture.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/engine/censor_region.hpp"

namespace veilcaster::media {
class IngestedFrame;
}

namespace veilcaster::engine {

using IngestedFramePtr = std::shared_ptr<const media::IngestedFrame>;

struct PendingFrame {
  core::TimePoint captured;
  core::TimePoint ingested;
  IngestedFramePtr frame;
  std::uint64_t frame_id = 0;
  bool checked = false;
  // Made checked without its checks because a switched-on check had no model yet: it goes out
  // fully covered even when the model is ready by the time the frame is due.
  bool unverified = false;
};

struct LatencySample {
  core::TimePoint at;
  core::Duration latency;
};

// The output delay: the worst check latency of the last 2 s plus 6 ms, at most 350 ms. It rises
// at once and falls by at most 4 % of the time since its previous update.
class Pacer {
 public:
  void add_latency(core::TimePoint now, core::Duration latency);
  core::Duration pace() const { return pace_; }
  void reset();

 private:
  std::deque<LatencySample> samples_;
  core::Duration pace_{0};
  std::optional<core::TimePoint> last_update_;
};

// What the release step needs to know of the checks, evaluated with the current settings.
struct CheckState {
  bool protection_enabled = false;
  bool nudity_guard = false;
  bool scan_before_show = false;
  bool settled = false;             // every switched-on check has a usable model (or failed, for scene/text)
  bool text_needs_results = false;  // the text censor has work and has not failed
  std::optional<std::uint64_t> newest_detection_id;
  std::optional<std::uint64_t> newest_text_id;

  bool wait_for_checks() const { return protection_enabled && settled && scan_before_show; }
  // The body-part check (when on) and the text check (when it has work) have answered for this
  // frame or a later one.
  bool frame_checked(std::uint64_t frame_id) const;
};

// Where released frames go. The engine implements it; tests record the calls.
class ReleaseSink {
 public:
  virtual ~ReleaseSink() = default;
  // The censor regions of a checked frame that goes out normally.
  virtual std::vector<CensorRegion> regions_for(const PendingFrame& frame) = 0;
  virtual void render(const PendingFrame& frame, std::vector<CensorRegion> regions, bool full_cover) = 0;
  virtual void count_failsafe() = 0;
  // When the last frame went out, if any.
  virtual std::optional<core::TimePoint> last_output_time() const = 0;
};

struct ReleaseCounters {
  std::uint32_t frames_skipped = 0;
  std::uint32_t frames_dropped = 0;
};

class ReleaseQueue {
 public:
  void push(PendingFrame frame) {
    if (!waiting_since_) waiting_since_ = frame.ingested;
    pending_.push_back(std::move(frame));
  }
  std::size_t size() const { return pending_.size(); }
  bool empty() const { return pending_.empty(); }
  const std::deque<PendingFrame>& frames() const { return pending_; }
  // Empties the queue and forgets the pace.
  void clear();
  core::Duration pace() const { return pacer_.pace(); }
  ReleaseCounters& counters() { return counters_; }

  // The time the front frame is due when it is already checked.
  std::optional<core::TimePoint> front_due() const;

  // One release step: marks frames checked, updates the pace, then outputs, skips, covers or
  // drops frames from the front. `now` is read once at the start; `clock` gives fresh readings.
  void release(core::TimePoint now, const CheckState& checks, ReleaseSink& sink, const core::Clock& clock);

 private:
  std::size_t mark_checked(const CheckState& checks);

  std::deque<PendingFrame> pending_;
  // When the first frame since the queue was made or emptied arrived: with no output yet, the
  // failsafe counts from here, not from the front frame's age, which the drops keep young.
  std::optional<core::TimePoint> waiting_since_;
  Pacer pacer_;
  ReleaseCounters counters_;
};

}  // namespace veilcaster::engine
