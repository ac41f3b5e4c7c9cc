#pragma once
// The per-second insights sample: the engine's interval counters, the current statistics and
// the machine's load condensed into one InsightsSample at most once a second.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "release_queue.hpp"
#include "system_load.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/engine/shared_state.hpp"

namespace veilcaster::engine {

// Per-interval counters the insights sampler reads and resets once a second.
struct IntervalCounters {
  core::Duration busy_time{0};
  core::Duration ingest_time{0};
  std::uint32_t ingest_count = 0;
  std::uint32_t frames_in = 0;
  std::uint64_t peak_pending = 0;
  core::Duration render_time{0};
  std::uint32_t render_count = 0;
  core::Duration gpu_draw_time{0};  // the GPU's drawing of the composites, apart from render_time
  std::uint32_t latency_count = 0;
  float latency_max_ms = 0;
  float gap_max_ms = 0;
  std::uint32_t dense_frames = 0;
  std::uint64_t active_crops_max = 0;
  std::uint32_t region_overflows = 0;
};

struct InsightsSampler {
  std::unique_ptr<SystemLoadReader> reader;
  int pid = 0;  // the program's own process
  core::TimePoint built{};
  core::TimePoint last_sample{};
  std::uint64_t last_failsafe = 0;  // failsafe_frames at the last sample
};

// A sample when at least a whole second has passed since the last one; the interval counters
// (and the release queue's skip and drop counts) then start again from zero. Otherwise nothing
// changes. `lines_read`: lines the text censor read itself in its last result.
std::optional<InsightsSample> take_insights_sample(InsightsSampler& sampler, IntervalCounters& counters,
                                                   ReleaseCounters& release, const Stats& stats,
                                                   std::uint64_t lines_read, const core::Clock& clock);

// The sample as one line of name=value pairs (the field names of InsightsSample), for the
// debug log that scripts/bench-program.sh reads.
std::string insights_sample_line(const InsightsSample& sample);

}  // namespace veilcaster::engine
