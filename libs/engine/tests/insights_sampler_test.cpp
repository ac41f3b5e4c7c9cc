// The per-second insights sample, driven by a manual clock and a load reader of the test.
#include "insights_sampler.hpp"

#include <gtest/gtest.h>

#include "veilcaster/core/platform.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

// Checks how running counters and statistics become one sample per elapsed second, and how that
// sample is written as a log line. The fixture hands the sampler a fake load reader and a clock
// that moves only when a test advances it, so intervals are exact and no test of the fixture
// waits. Each test sets counters, advances the clock and calls take, which yields a sample or
// nothing; a sample also clears the interval counters, so they must be set again before the next
// one. One test uses the real load reader and real time instead, and therefore checks just bounds.
struct FakeLoad final : SystemLoadReader {
  std::optional<ProcessLoad> process;
  float system = 0;
  // Records the process ids asked for, which shows both the id that was passed on and whether the
  // reader was called at all.
  std::vector<int> asked;
  std::optional<ProcessLoad> refresh_process(int pid) override {
    asked.push_back(pid);
    return process;
  }
  float refresh_system_cpu() override { return system; }
};

class InsightsSamplerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto reader = std::make_unique<FakeLoad>();
    // Taken before the move, since the sampler owns the reader afterwards. The pointer is good
    // only as long as the sampler keeps that reader; giving `sampler` a new value would leave it
    // dangling.
    load = reader.get();
    // Both times are the same instant, so uptime and the first interval start together.
    sampler = InsightsSampler{std::move(reader), 4242, clock.now(), clock.now(), 0};
  }
  // Runs one pass at the clock's current time. The result is empty when no sample is due; the
  // counters are the fixture's own, so a test can see what the pass did to them.
  std::optional<InsightsSample> take(const Stats& stats = {}, std::uint64_t lines_read = 0) {
    return take_insights_sample(sampler, counters, release, stats, lines_read, clock);
  }

  core::ManualClock clock;
  FakeLoad* load = nullptr;
  InsightsSampler sampler;
  IntervalCounters counters;
  ReleaseCounters release;
};

// Goes through a pass that is too early, a late one after 2.5 s, and one a second later.
TEST_F(InsightsSamplerTest, OneSamplePerWholeSecondWithTheIntervalsCounters) {
  counters.frames_in = 75;
  clock.advance(999ms);
  EXPECT_FALSE(take());
  EXPECT_EQ(counters.frames_in, 75u) << "a pass without a sample changes nothing";
  // The load must not be read on a pass that yields no sample.
  EXPECT_TRUE(load->asked.empty());

  clock.advance(1501ms);  // 2.5 s after the engine was built
  // 1 s of work in an interval of 2.5 s is 40 %. Dividing by a fixed second would give 100 %.
  counters.busy_time = 1s;
  counters.ingest_time = 30ms;
  counters.ingest_count = 3;
  counters.render_time = 0ms;
  // A count of zero must give a mean of 0 and not a division by zero; ingest beside it has 30 ms
  // over 3, so 10 ms.
  counters.render_count = 0;
  counters.latency_count = 70;
  counters.peak_pending = 4;
  counters.latency_max_ms = 80.5F;
  counters.gap_max_ms = 40.25F;
  counters.dense_frames = 6;
  counters.active_crops_max = 9;
  counters.region_overflows = 2;
  release.frames_skipped = 3;
  release.frames_dropped = 1;
  // The reader reports bytes and the sample holds units of 1048576 bytes, so this reads 512.
  load->process = ProcessLoad{512ull * 1048576, 12.5F};
  load->system = 33.0F;
  Stats stats;
  stats.failsafe_frames = 7;
  stats.capture_fps = 29.5F;
  stats.output_fps = 30;
  stats.latency_ms = 55;
  stats.pace_ms = 33.3F;
  stats.scene_ms = 12;
  stats.text_lines = 5;
  stats.active_regions = 2;
  stats.text_read_ms = 4;

  const auto sample = take(stats, 3);
  // ASSERT rather than EXPECT, because the lines below dereference the optional.
  ASSERT_TRUE(sample);
  EXPECT_EQ(load->asked, std::vector<int>{4242});
  // Whole seconds, rounded down from 2.5.
  EXPECT_EQ(sample->uptime_s, 2u);
  EXPECT_FLOAT_EQ(sample->busy_pct, 40.0F);  // of the 2.5 s since the last sample
  EXPECT_FLOAT_EQ(sample->ingest_ms, 10.0F);
  EXPECT_FLOAT_EQ(sample->render_ms, 0.0F);
  EXPECT_FLOAT_EQ(sample->gpu_draw_ms, 0.0F);
  EXPECT_FLOAT_EQ(sample->ram_mb, 512.0F);
  EXPECT_FLOAT_EQ(sample->cpu_process_pct, 12.5F);
  EXPECT_FLOAT_EQ(sample->cpu_system_pct, 33.0F);
  EXPECT_EQ(sample->failsafe, 7u);
  EXPECT_EQ(sample->captured, 75u);
  // Comes from latency_count, the number of latencies measured in the interval.
  EXPECT_EQ(sample->sent, 70u);
  EXPECT_EQ(sample->skipped, 3u);
  EXPECT_EQ(sample->dropped, 1u);
  EXPECT_EQ(sample->pending_max, 4u);
  EXPECT_EQ(sample->scene_crops_max, 9u);
  EXPECT_EQ(sample->scene_dense_frames, 6u);
  EXPECT_EQ(sample->overflow_frames, 2u);
  EXPECT_FLOAT_EQ(sample->latency_max_ms, 80.5F);
  EXPECT_FLOAT_EQ(sample->gap_max_ms, 40.25F);
  EXPECT_EQ(sample->lines_read, 3u);
  EXPECT_EQ(sample->text_lines, 5u);
  EXPECT_EQ(sample->active_regions, 2u);
  EXPECT_FLOAT_EQ(sample->capture_fps, 29.5F);
  EXPECT_FLOAT_EQ(sample->pace_ms, 33.3F);
  EXPECT_FLOAT_EQ(sample->scene_ms, 12.0F);
  EXPECT_FLOAT_EQ(sample->text_read_ms, 4.0F);

  // Everything per interval starts again from zero; the statistics are not the sampler's.
  EXPECT_EQ(counters.frames_in, 0u);
  EXPECT_EQ(counters.busy_time, 0ns);
  EXPECT_EQ(counters.active_crops_max, 0u);
  EXPECT_EQ(release.frames_skipped, 0u);
  // The clock has not moved since the sample, so a late pass yields one sample and does not make
  // up for the second it missed.
  EXPECT_FALSE(take(stats));

  // The engine thread's time per render and the GPU's drawing per render are apart.
  clock.advance(1s);
  counters.render_time = 12ms;
  counters.gpu_draw_time = 20ms;
  counters.render_count = 4;
  const auto rendered = take(stats);
  ASSERT_TRUE(rendered);
  EXPECT_FLOAT_EQ(rendered->render_ms, 3.0F);
  EXPECT_FLOAT_EQ(rendered->gpu_draw_ms, 5.0F);
}

// The statistics hold a running total and the sample wants the growth since the last one: 10 then
// 15 gives 5. When the total falls from 15 to 4 the result is 0, not a wrapped unsigned number,
// and 4 is the new base, so 6 gives 2.
TEST_F(InsightsSamplerTest, FailsafeCountsTheIncreaseAndBusyIsAtMost100) {
  Stats stats;
  const std::pair<std::uint64_t, std::uint64_t> failsafe[] = {{10, 10}, {15, 5}, {4, 0}, {6, 2}};
  for (auto [total, increase] : failsafe) {
    clock.advance(1s);
    // Set again in each round because the sample clears it; 1.5 s of work in 1 s would be 150 %
    // without the limit.
    counters.busy_time = 1500ms;
    stats.failsafe_frames = total;
    const auto sample = take(stats);
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->failsafe, increase) << total;
    EXPECT_FLOAT_EQ(sample->busy_pct, 100.0F);
  }
}

// Memory and process load fall back to 0, while the machine's load is still taken over.
TEST_F(InsightsSamplerTest, AProcessTheReaderCannotFindReadsZero) {
  load->process.reset();
  load->system = 20;
  clock.advance(1s);
  const auto sample = take();
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->ram_mb, 0.0F);
  EXPECT_EQ(sample->cpu_process_pct, 0.0F);
  EXPECT_EQ(sample->cpu_system_pct, 20.0F);
}

TEST(SystemLoad, ReadsThisProcessAndTheMachine) {
  auto reader = make_system_load_reader();
  const auto first = reader->refresh_process(static_cast<int>(core::platform::process_id()));
  ASSERT_TRUE(first);
  EXPECT_GT(first->memory_bytes, 1u << 20);
  // A load is a difference between two readings, so the first reading of the process and of the
  // machine is 0.
  EXPECT_EQ(first->cpu_pct, 0.0F);
  EXPECT_EQ(reader->refresh_system_cpu(), 0.0F);

  // Burn CPU time so the next readings see some.
  const auto end = core::SteadyClock::now() + 300ms;
  // Volatile keeps the compiler from dropping the additions, whose result nobody uses.
  volatile std::uint64_t spin = 0;
  while (core::SteadyClock::now() < end) spin = spin + 1;
  const auto second = reader->refresh_process(static_cast<int>(core::platform::process_id()));
  ASSERT_TRUE(second);
  EXPECT_GT(second->cpu_pct, 0.0F);
  EXPECT_LE(second->cpu_pct, 100.0F);
  const float system = reader->refresh_system_cpu();
  EXPECT_GT(system, 0.0F);
  EXPECT_LE(system, 100.0F);

  // No process has the id -1, so the result is empty rather than a load of zero.
  EXPECT_FALSE(reader->refresh_process(-1));
}

// scripts/bench-program.sh reads the debug record's name=value pairs by these names.
TEST(InsightsSampleLine, NamesEachFigureWithItsValue) {
  InsightsSample sample;
  sample.uptime_s = 12;
  sample.output_fps = 59.5F;
  sample.latency_ms = 41.25F;
  sample.cpu_process_pct = 12.5F;
  sample.skipped = 3;
  sample.gpu_draw_ms = 7.25F;
  const std::string line = insights_sample_line(sample);
  // The blank after each value pins its end: "skipped=3 " does not match skipped=30, and 59.50
  // must keep its second decimal.
  for (const char* pair : {"uptime_s=12 ", "output_fps=59.50 ", "latency_ms=41.25 ", "cpu_process_pct=12.5 ",
                           "skipped=3 ", "gpu_draw_ms=7.25 "}) {
    EXPECT_NE(line.find(pair), std::string::npos) << pair << " in " << line;
  }
  // The record has to stay on one line so that its pairs belong together.
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace veilcaster::engine
