#include <gtest/gtest.h>

#include <chrono>

#include "veilcaster/camera/pacing.hpp"

namespace veilcaster::camera {
namespace {

using namespace std::chrono_literals;

TEST(FrameInterval, SinglePrecisionPeriodRoundedToNanoseconds) {
  struct Case {
    float fps;
    std::int64_t interval_ns;
    std::int64_t duration_100ns;
  };
  for (const Case c : {Case{30.0f, 33'333'335, 333'333}, Case{60.0f, 16'666'668, 166'666},
                       Case{7.5f, 133'333'340, 1'333'333}, Case{1.0f, 1'000'000'000, 10'000'000}}) {
    const auto interval = frame_interval(c.fps);
    EXPECT_EQ(interval.count(), c.interval_ns) << c.fps;
    EXPECT_EQ(sample_duration_100ns(interval), c.duration_100ns) << c.fps;
  }
}

TEST(FramePacer, QueuedRequestsGoOutOneIntervalApartAndLateOnesAtOnce) {
  const FramePacer::Clock::time_point t0{};
  FramePacer pacer(10ms, t0);

  EXPECT_EQ(pacer.deadline(), t0);  // the first request is served at once
  pacer.sample_due(t0);
  EXPECT_EQ(pacer.deadline(), t0 + 10ms);  // a queued one waits one interval
  pacer.sample_due(t0 + 10ms);

  // The next request comes two intervals after that sample: served at once, no catching up...
  const auto late = t0 + 30ms;
  EXPECT_LT(pacer.deadline(), late);
  pacer.sample_due(late);
  // ...and the one queued right behind it waits a full interval.
  EXPECT_EQ(pacer.deadline(), late + 10ms);
}

TEST(FramePacer, OversleepDoesNotShortenTheNextInterval) {
  const FramePacer::Clock::time_point t0{};
  FramePacer pacer(10ms, t0);
  pacer.sample_due(t0);
  pacer.sample_due(t0 + 13ms);  // woke 3 ms after the deadline
  EXPECT_EQ(pacer.deadline(), t0 + 23ms);
}

}  // namespace
}  // namespace veilcaster::camera
