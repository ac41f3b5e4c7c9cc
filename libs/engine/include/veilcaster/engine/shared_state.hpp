#pragma once
// What the engine shares with the user interface: statistics, status, the last output's regions
// and preview frame, the per-second insights samples and the two preview flags.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "veilcaster/engine/censor_region.hpp"
#include "veilcaster/media/frame.hpp"

namespace veilcaster::engine {

enum class VcamState : std::uint8_t { Off = 0, NotInstalled = 1, Connected = 2 };

struct Stats {
  float capture_fps = 0;
  float output_fps = 0;
  float inference_ms = 0;
  float scene_ms = 0;
  float text_ms = 0;
  std::uint64_t text_lines = 0;
  float text_infer_ms = 0;
  float text_cpu_ms = 0;
  float text_read_ms = 0;
  float text_input_ms = 0;
  float latency_ms = 0;
  float pace_ms = 0;
  float scan_rate = 0;
  std::uint64_t active_regions = 0;
  bool nsfw_active = false;
  std::uint64_t failsafe_frames = 0;
  std::pair<std::uint32_t, std::uint32_t> output_size{0, 0};
  std::string gpu;
  float delay_buffered_s = 0;
  float delay_mb = 0;

  friend bool operator==(const Stats&, const Stats&) = default;
};

struct Status {
  bool capturing = false;
  std::optional<std::string> capture_error;
  std::optional<std::string> detector_error;
  bool detector_ready = false;
  std::optional<std::string> scene_error;
  bool scene_ready = false;
  std::optional<std::string> text_error;
  bool text_ready = false;
  VcamState vcam = VcamState::Off;
  bool delay_live = false;

  friend bool operator==(const Status&, const Status&) = default;
};

// One second of engine measurements, kept for the diagnostics report.
struct InsightsSample {
  std::uint64_t uptime_s = 0;
  std::uint64_t text_lines = 0;
  std::uint64_t lines_read = 0;
  std::uint64_t failsafe = 0;
  std::uint64_t scene_crops_max = 0;
  std::uint64_t pending_max = 0;
  std::uint64_t active_regions = 0;
  float capture_fps = 0;
  float output_fps = 0;
  float latency_ms = 0;
  float latency_max_ms = 0;
  float gap_max_ms = 0;
  float pace_ms = 0;
  float ingest_ms = 0;
  float render_ms = 0;    // the engine thread's share of a render, the GPU's drawing apart
  float gpu_draw_ms = 0;  // the GPU's drawing of a composite: submission to its fence
  float busy_pct = 0;
  float inference_ms = 0;
  float scan_rate = 0;
  float scene_ms = 0;
  float text_ms = 0;
  float text_infer_ms = 0;
  float text_cpu_ms = 0;
  float text_read_ms = 0;
  float text_input_ms = 0;
  std::uint32_t scene_dense_frames = 0;
  std::uint32_t overflow_frames = 0;
  std::uint32_t captured = 0;
  std::uint32_t sent = 0;
  std::uint32_t skipped = 0;
  std::uint32_t dropped = 0;
  float cpu_process_pct = 0;
  float cpu_system_pct = 0;
  float ram_mb = 0;
};

inline constexpr std::size_t kInsightsKept = 300;

// A value behind its own mutex. Readers copy it out and release the lock at once.
template <class T>
class Guarded {
 public:
  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  template <class F>
  decltype(auto) with(F&& body) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(body)(value_);
  }
  template <class F>
  decltype(auto) with(F&& body) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(body)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

struct SharedState {
  Guarded<Stats> stats;
  Guarded<std::vector<CensorRegion>> regions;
  Guarded<Status> status;
  Guarded<std::shared_ptr<const media::Frame>> preview;  // empty when no preview is wanted
  Guarded<std::deque<InsightsSample>> insights;          // oldest first, at most kInsightsKept
  std::atomic<bool> preview_wanted = false;              // the main window's preview is live
  std::atomic<bool> preview_full = false;                // the output window is open

  // Appends a sample and keeps only the newest kInsightsKept.
  void push_insights(InsightsSample sample);
};

}  // namespace veilcaster::engine
