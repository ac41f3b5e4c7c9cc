#include "veilcaster/media/pacing.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veilcaster::media {
namespace {

using namespace std::chrono_literals;

TEST(CaptureInterval, IsTheSinglePrecisionReciprocalInNanoseconds) {
  const std::pair<std::uint32_t, core::Duration> cases[] = {
      {0, 1s}, {1, 1s}, {30, 33'333'335ns}, {60, 16'666'668ns}, {7, 142'857'149ns},
  };
  for (const auto& [fps, interval] : cases) EXPECT_EQ(capture_interval(fps), interval) << fps << " fps";
}

TEST(SleepPacer, FallingBehindTakesTheNextPictureAtOnceWithoutCatchingUp) {
  const core::Duration i = 10ms;
  core::ManualClock clock;
  const core::TimePoint t = clock.now();
  SleepPacer pacer(clock, i, t);

  // How long each picture takes to take; the third is 3.5 intervals slow.
  const core::Duration work[] = {0ms, 5ms, 35ms, 0ms, 0ms};
  std::vector<core::TimePoint> taken;
  for (const auto duration : work) {
    taken.push_back(clock.now());
    clock.advance(duration);
    pacer.wait();
  }
  const std::vector<core::TimePoint> expected = {t, t + i, t + 2 * i, t + 55ms, t + 65ms};
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(clock.sleeps(), 4);  // every wait slept except the one after the slow picture
}

TEST(HeldPicturePacer, DeliversTheNewestHeldPictureOnceItsDeadlineHasPassed) {
  const core::Duration i = 10ms;
  core::ManualClock clock;
  const core::TimePoint t = clock.now();
  HeldPicturePacer<int> pacer(i, t);
  std::vector<int> delivered;
  auto deliver = [&](int picture) { delivered.push_back(picture); };

  EXPECT_FALSE(pacer.deliver_if_due(clock, deliver));  // nothing held yet
  pacer.hold(1);
  pacer.hold(2);
  EXPECT_TRUE(pacer.deliver_if_due(clock, deliver));  // the deadline is the start itself
  EXPECT_EQ(pacer.deadline(), t + i);
  EXPECT_FALSE(pacer.holding());

  clock.advance(5ms);
  pacer.hold(3);
  EXPECT_FALSE(pacer.deliver_if_due(clock, deliver));  // not due yet
  EXPECT_TRUE(pacer.holding());

  clock.advance(10ms);  // 5 ms late: within one interval, the deadline keeps its rhythm
  EXPECT_TRUE(pacer.deliver_if_due(clock, deliver));
  EXPECT_EQ(pacer.deadline(), t + 2 * i);

  clock.set(t + 3 * i);  // exactly one interval late: still in rhythm
  pacer.hold(4);
  EXPECT_TRUE(pacer.deliver_if_due(clock, deliver));
  EXPECT_EQ(pacer.deadline(), t + 3 * i);

  clock.set(t + 6 * i);  // three intervals late: start afresh from now
  pacer.hold(5);
  EXPECT_TRUE(pacer.deliver_if_due(clock, deliver));
  EXPECT_EQ(pacer.deadline(), t + 7 * i);

  EXPECT_EQ(delivered, (std::vector<int>{2, 3, 4, 5}));
}

}  // namespace
}  // namespace veilcaster::media
