/*
 * Condenses the engine's counters into an InsightsSample and formats such a sample as a log line.
 * A sample mixes three sources: means, peaks and counts from the interval counters, figures taken
 * over from Stats as they stand, and the load read from the system. The caller owns the counters
 * and the sampler, and may call as often as it likes, because a call that comes too early leaves
 * them untouched.
 */
#include "insights_sampler.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

float seconds(core::Duration d) { return std::chrono::duration<float>(d).count(); }

float mean_ms(core::Duration total, std::uint32_t count) {
  // An interval without events gives 0 instead of a division by zero; 30 ms over 12 events give
  // 2.5.
  return count == 0 ? 0.0F : seconds(total) * 1000.0F / static_cast<float>(count);
}

}  // namespace

std::optional<InsightsSample> take_insights_sample(InsightsSampler& sampler, IntervalCounters& counters,
                                                   ReleaseCounters& release, const Stats& stats,
                                                   std::uint64_t lines_read, const core::Clock& clock) {
  const core::TimePoint now = clock.now();
  const core::Duration interval = core::saturating_elapsed(sampler.last_sample, now);
  // Returning before anything is written lets the counters go on adding up, so a call after 1.4 s
  // yields one sample for the whole 1.4 s.
  if (interval < 1s) return std::nullopt;

  InsightsSample sample;
  // Without a reader, or when the process cannot be read, the load fields keep their defaults and
  // the sample is still taken.
  if (sampler.reader) {
    if (const auto own = sampler.reader->refresh_process(sampler.pid)) {
      sample.ram_mb = static_cast<float>(own->memory_bytes) / 1048576.0F;
      sample.cpu_process_pct = own->cpu_pct;
    }
    sample.cpu_system_pct = sampler.reader->refresh_system_cpu();
  }
  sample.uptime_s = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(core::saturating_elapsed(sampler.built, now)).count());
  sample.ingest_ms = mean_ms(counters.ingest_time, counters.ingest_count);
  sample.render_ms = mean_ms(counters.render_time, counters.render_count);
  sample.gpu_draw_ms = mean_ms(counters.gpu_draw_time, counters.render_count);
  // Divided by the real interval, not by one second: 0.7 s busy in 1.4 s is 50 %. The cap holds
  // when more busy time was booked than the interval is long.
  sample.busy_pct = std::min(seconds(counters.busy_time) / seconds(interval) * 100.0F, 100.0F);
  // failsafe_frames is a running total, and the sample gets its growth: 120, then 125 gives 5. A
  // total that went down gives 0 instead of wrapping around.
  sample.failsafe = stats.failsafe_frames > sampler.last_failsafe ? stats.failsafe_frames - sampler.last_failsafe : 0;
  sampler.last_failsafe = stats.failsafe_frames;

  sample.text_lines = stats.text_lines;
  sample.lines_read = lines_read;
  sample.scene_crops_max = counters.active_crops_max;
  sample.pending_max = counters.peak_pending;
  sample.active_regions = stats.active_regions;
  sample.capture_fps = stats.capture_fps;
  sample.output_fps = stats.output_fps;
  sample.latency_ms = stats.latency_ms;
  sample.latency_max_ms = counters.latency_max_ms;
  sample.gap_max_ms = counters.gap_max_ms;
  sample.pace_ms = stats.pace_ms;
  sample.inference_ms = stats.inference_ms;
  sample.scan_rate = stats.scan_rate;
  sample.scene_ms = stats.scene_ms;
  sample.text_ms = stats.text_ms;
  sample.text_infer_ms = stats.text_infer_ms;
  sample.text_cpu_ms = stats.text_cpu_ms;
  sample.text_read_ms = stats.text_read_ms;
  sample.text_input_ms = stats.text_input_ms;
  sample.scene_dense_frames = counters.dense_frames;
  sample.overflow_frames = counters.region_overflows;
  sample.captured = counters.frames_in;
  sample.sent = counters.latency_count;
  sample.skipped = release.frames_skipped;
  sample.dropped = release.frames_dropped;

  // Time and counters restart together, so the next means and busy share cover the same span.
  // Starting from `now` also means that a late call is not followed by catch-up samples.
  sampler.last_sample = now;
  counters = IntervalCounters{};
  release = ReleaseCounters{};
  return sample;
}

// Names and arguments are matched by position alone, so a new field must go into both lists at the
// same place.
std::string insights_sample_line(const InsightsSample& s) {
  return fmt::format(
      "uptime_s={} captured={} sent={} skipped={} dropped={} capture_fps={:.2f} output_fps={:.2f} "
      "latency_ms={:.2f} latency_max_ms={:.2f} gap_max_ms={:.2f} pace_ms={:.2f} ingest_ms={:.2f} render_ms={:.2f} "
      "gpu_draw_ms={:.2f} busy_pct={:.1f} inference_ms={:.2f} scene_ms={:.2f} text_ms={:.2f} text_infer_ms={:.2f} text_cpu_ms={:.2f} "
      "text_read_ms={:.2f} text_input_ms={:.2f} text_lines={} lines_read={} failsafe={} pending_max={} "
      "active_regions={} cpu_process_pct={:.1f} cpu_system_pct={:.1f} ram_mb={:.1f}",
      s.uptime_s, s.captured, s.sent, s.skipped, s.dropped, s.capture_fps, s.output_fps, s.latency_ms, s.latency_max_ms,
      s.gap_max_ms, s.pace_ms, s.ingest_ms, s.render_ms, s.gpu_draw_ms, s.busy_pct, s.inference_ms, s.scene_ms,
      s.text_ms, s.text_infer_ms, s.text_cpu_ms, s.text_read_ms, s.text_input_ms, s.text_lines, s.lines_read,
      s.failsafe, s.pending_max, s.active_regions, s.cpu_process_pct, s.cpu_system_pct, s.ram_mb);
}

}  // namespace veilcaster::engine
