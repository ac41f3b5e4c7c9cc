#include <gtest/gtest.h>

#include "release_queue.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

struct RecordingSink final : ReleaseSink {
  struct Render {
    std::uint64_t frame_id;
    bool full_cover;
    std::size_t regions;
  };
  std::vector<Render> renders;
  int failsafes = 0;
  std::optional<core::TimePoint> last;
  const core::Clock* clock = nullptr;
  std::vector<CensorRegion> regions{{0.1f, 0.1f, 0.2f, 0.2f}};

  std::vector<CensorRegion> regions_for(const PendingFrame&) override { return regions; }
  void render(const PendingFrame& frame, std::vector<CensorRegion> r, bool full) override {
    renders.push_back({frame.frame_id, full, r.size()});
    last = clock->now();
  }
  void count_failsafe() override { ++failsafes; }
  std::optional<core::TimePoint> last_output_time() const override { return last; }
};

class ReleaseQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { sink.clock = &clock; }
  void push(std::uint64_t id, core::Duration captured_ago = 0ms) {
    queue.push({clock.now() - captured_ago, clock.now(), nullptr, id, false});
  }
  void release(const CheckState& checks) { queue.release(clock.now(), checks, sink, clock); }

  core::ManualClock clock;
  ReleaseQueue queue;
  RecordingSink sink;
};

CheckState unprotected() { return {}; }
CheckState waiting(std::optional<std::uint64_t> newest_detection) {
  CheckState checks;
  checks.protection_enabled = checks.nudity_guard = checks.scan_before_show = checks.settled = true;
  checks.newest_detection_id = newest_detection;
  return checks;
}

TEST(Pacer, FollowsTheWorstLatencyPlusMarginUpToTheCeiling) {
  struct Case {
    core::Duration latency;
    core::Duration expected;
  };
  const Case cases[] = {{500ms, 350ms}, {100ms, 106ms}, {0ms, 6ms}};
  for (const auto& c : cases) {
    Pacer pacer;
    const core::TimePoint t0 = core::TimePoint{} + 10s;
    pacer.add_latency(t0, c.latency);
    pacer.add_latency(t0 + 16ms, c.latency);
    EXPECT_EQ(pacer.pace(), c.expected);
  }
}

TEST(Pacer, FallIsBoundedByTheGapSinceTheLastUpdate) {
  // Pace 200 ms from a 194 ms latency; 2.5 s later that sample has left the window.
  Pacer pacer;
  const core::TimePoint t0 = core::TimePoint{} + 10s;
  pacer.add_latency(t0, 194ms);
  ASSERT_EQ(pacer.pace(), 200ms);
  // An update shortly before keeps the gap at the one we test, while the window expires.
  pacer.add_latency(t0 + 2250ms, 194ms);  // still 200 (candidate equal)
  pacer.add_latency(t0 + 2500ms, 44ms);   // 194 ms sample is still within 2 s: no fall
  EXPECT_EQ(pacer.pace(), 200ms);
  pacer.add_latency(t0 + 4500ms, 44ms);   // both 194 ms samples gone; gap 2 s capped at 250 ms
  EXPECT_EQ(pacer.pace(), 190ms);
  pacer.add_latency(t0 + 4600ms, 44ms);   // 100 ms later
  EXPECT_EQ(pacer.pace(), 186ms);
}

TEST_F(ReleaseQueueTest, UnprotectedFramesGoOutAtCapturePlusPaceWithoutRegions) {
  push(1, 20ms);
  release(unprotected());
  // Latency 20 ms gives a pace of 26 ms: the frame is due 6 ms from now.
  EXPECT_EQ(queue.pace(), 26ms);
  EXPECT_TRUE(sink.renders.empty());
  clock.advance(6ms);
  release(unprotected());
  ASSERT_EQ(sink.renders.size(), 1u);
  EXPECT_FALSE(sink.renders[0].full_cover);
  EXPECT_EQ(sink.renders[0].regions, 0u);
}

TEST_F(ReleaseQueueTest, OfTwoDueFramesOnlyTheNewerGoesOut) {
  push(1, 50ms);
  push(2, 40ms);
  release(unprotected());
  clock.advance(1s);
  release(unprotected());
  ASSERT_EQ(sink.renders.size(), 1u);
  EXPECT_EQ(sink.renders[0].frame_id, 2u);
  EXPECT_EQ(queue.counters().frames_skipped, 1u);
}

TEST_F(ReleaseQueueTest, FramesWaitForTheirOwnDetection) {
  push(1);
  push(2);
  release(waiting(std::nullopt));
  EXPECT_TRUE(sink.renders.empty());
  release(waiting(1));
  EXPECT_TRUE(queue.frames()[0].checked);
  EXPECT_FALSE(queue.frames()[1].checked);
  clock.advance(10ms);
  release(waiting(1));
  ASSERT_EQ(sink.renders.size(), 1u);
  EXPECT_EQ(sink.renders[0].frame_id, 1u);
  EXPECT_EQ(sink.renders[0].regions, 1u);
}

TEST_F(ReleaseQueueTest, ASingleUncheckedFrameIsNeverDroppedButCoveredAfterASecond) {
  push(1);
  clock.advance(900ms);
  release(waiting(std::nullopt));
  EXPECT_TRUE(sink.renders.empty());
  EXPECT_EQ(queue.size(), 1u);
  clock.advance(101ms);
  release(waiting(std::nullopt));
  ASSERT_EQ(sink.renders.size(), 1u);
  EXPECT_TRUE(sink.renders[0].full_cover);
  EXPECT_EQ(sink.failsafes, 1);
}

// After a capture restart nothing has been output yet, and a check slower than the drop age
// keeps dropping the front frame: the output still comes back within about a second.
TEST_F(ReleaseQueueTest, WithNothingOutputYetDroppedFramesStillEndInACoveredOutputAfterASecond) {
  std::uint64_t id = 0;
  for (int step = 0; step < 15 && sink.renders.empty(); ++step) {
    push(++id);
    release(waiting(std::nullopt));
    clock.advance(100ms);
  }
  ASSERT_EQ(sink.renders.size(), 1u) << "no output after " << id << " frames";
  EXPECT_TRUE(sink.renders[0].full_cover);
  EXPECT_LE(id, 12u);
  EXPECT_GT(queue.counters().frames_dropped, 0u);

  // Emptied (a new source), the queue waits from its next frame again.
  queue.clear();
  sink.renders.clear();
  sink.last.reset();
  push(++id);
  push(++id);
  clock.advance(500ms);
  release(waiting(std::nullopt));
  EXPECT_TRUE(sink.renders.empty());
}

TEST_F(ReleaseQueueTest, StalledFramesAreDroppedByAgeOrQueueLength) {
  sink.last = clock.now();
  push(1);
  push(2);
  clock.advance(401ms);
  push(3);
  release(waiting(std::nullopt));
  // Frames 1 and 2 are over 400 ms old with newer frames behind them; frame 3 is young and last.
  EXPECT_EQ(queue.counters().frames_dropped, 2u);
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.frames()[0].frame_id, 3u);

  for (std::uint64_t id = 4; id < 4 + 24; ++id) push(id);  // 25 pending, all young
  release(waiting(std::nullopt));
  EXPECT_EQ(queue.counters().frames_dropped, 3u);
  EXPECT_EQ(queue.size(), 24u);
}

TEST_F(ReleaseQueueTest, UnsettledChecksCoverEveryFrame) {
  CheckState checks = waiting(std::nullopt);
  checks.settled = false;  // e.g. the body-part model failed to load
  push(1, 10ms);
  push(2, 5ms);
  clock.advance(1s);
  release(checks);
  ASSERT_EQ(sink.renders.size(), 1u);  // frame 1 was overtaken by the due frame 2
  EXPECT_TRUE(sink.renders[0].full_cover);
  EXPECT_EQ(sink.failsafes, 1);
}

TEST_F(ReleaseQueueTest, AFrameTakenBeforeTheModelWasReadyStaysCoveredWhenItIsReady) {
  CheckState loading = waiting(std::nullopt);
  loading.settled = false;  // the body-part model is still loading
  push(1);
  release(loading);  // checked at once, due only after the pace
  ASSERT_TRUE(sink.renders.empty());
  clock.advance(20ms);
  release(waiting(std::nullopt));  // the model is ready now, but nothing looked at frame 1
  ASSERT_EQ(sink.renders.size(), 1u);
  EXPECT_TRUE(sink.renders[0].full_cover);
  EXPECT_EQ(sink.failsafes, 1);
}

}  // namespace
}  // namespace veilcaster::engine
