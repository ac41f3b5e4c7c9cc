/*
 * Exercises StreamDelay, which keeps rendered frames as JPEG planes for a set time and then hands
 * them to a callback. In the fixture tests a manual clock sets the age of each frame, while real
 * worker threads encode and decode in the background. The tests therefore wait on the ring's
 * counters before they move the clock to the moment a frame is due. With zero workers the slots
 * stay empty unless a test fills them by hand. The last tests cover stopping the workers, the
 * encoder's size check and the cap on the delay.
 */
#include <gtest/gtest.h>

#include <thread>

#include "delay/stream_delay.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kWidth = 64, kHeight = 36;
// Two intervals are about 66.7 ms, the time without output after which a black filler is due; the
// tests step just past it with 70 or 80 ms.
constexpr core::Duration kInterval = 33'333'335ns;

// An NV12 frame whose luma is `level` plus a small gradient, with Cb and Cr far apart so a
// swapped or misaligned chroma plane shows.
media::FramePtr nv12_frame(std::uint8_t level, std::uint8_t cb = 60, std::uint8_t cr = 190) {
  // NV12 takes one and a half bytes per pixel: 2304 of luma, then 1152 of interleaved Cb and Cr,
  // 3456 in all.
  std::vector<std::uint8_t> data(kWidth * kHeight * 3 / 2);
  // The gradient adds 0 to 7 from left to right, one step every 8 columns.
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) data[i] = static_cast<std::uint8_t>(level + (i % kWidth) / 8);
  for (std::size_t i = kWidth * kHeight; i < data.size(); i += 2) {
    data[i] = cb;
    data[i + 1] = cr;
  }
  return media::Frame::nv12(kWidth, kHeight, std::move(data)).value();
}

// Compares exactly: luma 0 and the neutral chroma value 128 in every byte.
bool is_black(const media::Frame& frame) {
  const auto bytes = frame.data();
  const std::size_t luma = std::size_t{frame.width()} * frame.height();
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] != (i < luma ? 0 : 128)) return false;
  return true;
}

// The largest byte difference of two NV12 pictures (JPEG is lossy); 256 when the sizes differ.
int worst_difference(const media::Frame& a, const media::Frame& b) {
  // Above the largest difference two bytes can have, 255, so a size mismatch fails any bound a
  // test sets.
  if (a.data().size() != b.data().size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.data().size(); ++i)
    worst = std::max(worst, std::abs(int{a.data()[i]} - int{b.data()[i]}));
  return worst;
}

class StreamDelayTest : public ::testing::Test {
 protected:
  // The output size differs from the 64 x 36 test frames on purpose of the checks: a width of 1280
  // marks a filler, a width of 64 a delayed frame.
  StreamDelay::OutputParams params(core::Duration delay, bool blackout = false) const {
    return {delay, kInterval, 1280, 720, blackout};
  }
  void output(StreamDelay& delay, core::Duration d, bool blackout = false) {
    delay.output(params(d, blackout), [&](const media::FramePtr& frame) { published.push_back(frame); });
  }
  // Queues two frames `gap` apart and waits until the workers have encoded both.
  void queue_two(StreamDelay& delay, std::uint8_t first, core::Duration gap, std::uint8_t second) {
    // Each frame gets the clock's time at the moment it is queued, so the first ends up `gap`
    // older than the second.
    delay.queue(*nv12_frame(first));
    clock.advance(gap);
    delay.queue(*nv12_frame(second));
    // Waits for a total of 2, so the ring must hold no stored frames before the call.
    wait_stored(delay, 2);
  }
  // Workers run for real: wait until they have stored `count` frames.
  static void wait_stored(const StreamDelay& delay, std::size_t count) {
    // Measured on the real clock, since the manual one stands still while the workers run.
    const auto end = core::SteadyClock::now() + 20s;
    while (delay.ring()->stored() < count && core::SteadyClock::now() < end) std::this_thread::sleep_for(1ms);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_EQ(delay.ring()->stored(), count);
  }

  core::ManualClock clock;
  std::vector<media::FramePtr> published;
};

TEST_F(StreamDelayTest, FramesComeBackAfterTheDelayBehindBlackFillers) {
  StreamDelay delay(clock, 2);
  ASSERT_EQ(delay.workers(), 2u);
  queue_two(delay, 40, 40ms, 160);

  // Two frame intervals without delayed output: one black filler of the output size.
  clock.advance(30ms);
  // 40 + 30 = 70 ms have passed since the delay was made, just over two intervals, and neither
  // frame is near 1 s old.
  output(delay, 1s);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]->width(), 1280u);
  EXPECT_EQ(published[0]->height(), 720u);
  EXPECT_TRUE(is_black(*published[0]));
  output(delay, 1s);
  EXPECT_EQ(published.size(), 1u) << "the next filler only after another two intervals";

  // Both frames due in one pass: in render order, with their pictures, and no filler.
  clock.advance(970ms);  // the first frame is 1040 ms old, the second 1000 ms
  published.clear();
  output(delay, 1s);
  ASSERT_EQ(published.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const media::Frame& frame = *published[k];
    const auto original = nv12_frame(k == 0 ? 40 : 160);
    ASSERT_EQ(frame.width(), kWidth);
    // 8 leaves room for the JPEG loss, while the two pictures lie 120 apart in luma, so a swapped
    // order would fail.
    EXPECT_LE(worst_difference(frame, *original), 8) << "frame " << k;
  }
  const auto fill = delay.fill();
  EXPECT_EQ(fill.bytes, 0u);
  EXPECT_EQ(fill.oldest_age, 0ns);
}

// Shortly before they are due the workers decode the frames, each into its own slot, so the
// output only publishes them.
TEST_F(StreamDelayTest, WorkersDecodeFramesAheadOfTheirTime) {
  StreamDelay delay(clock, 2);
  queue_two(delay, 40, 10ms, 160);
  // The first frame is now half the lead short of its time and the second 10 ms more; both have to
  // lie within the lead for the wait below to succeed.
  clock.advance(1s - 10ms - kDecodeLead / 2);
  output(delay, 1s);
  EXPECT_TRUE(published.empty() || is_black(*published.back())) << "nothing due yet";
  published.clear();
  const auto end = core::SteadyClock::now() + 20s;
  while (delay.ring()->decoded() < 2 && core::SteadyClock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(delay.ring()->decoded(), 2u);

  // Brings the first frame to 1010 ms and the second to exactly 1 s, so one pass publishes both.
  clock.advance(kDecodeLead / 2 + 10ms);
  output(delay, 1s);
  ASSERT_EQ(published.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const auto original = nv12_frame(k == 0 ? 40 : 160);
    EXPECT_LE(worst_difference(*published[k], *original), 8) << "frame " << k;
  }
}

TEST_F(StreamDelayTest, OnceFramesFlowALateOneIsWaitedForInsteadOfFlashingBlack) {
  StreamDelay delay(clock, 2);
  queue_two(delay, 90, 100ms, 90);
  // The first frame is exactly 1 s old and goes out, the second is at 900 ms.
  clock.advance(900ms);
  output(delay, 1s);
  ASSERT_EQ(published.size(), 1u);
  clock.advance(80ms);  // more than two frame intervals, the next frame due 20 ms later
  output(delay, 1s);
  EXPECT_EQ(published.size(), 1u) << "a black frame between two delayed ones";
  clock.advance(20ms);
  output(delay, 1s);
  ASSERT_EQ(published.size(), 2u);
  EXPECT_FALSE(is_black(*published[1]));

  // Emptied, the delay builds up again behind black frames.
  delay.restart();
  // Again just over two intervals. No delayed frame has gone out since the restart, so this time a
  // filler is allowed.
  clock.advance(70ms);
  output(delay, 1s);
  ASSERT_EQ(published.size(), 3u);
  EXPECT_TRUE(is_black(*published[2]));
}

TEST_F(StreamDelayTest, FillReportsTheOldestAgeAndTheStoredBytes) {
  StreamDelay delay(clock, 2);
  queue_two(delay, 40, 250ms, 90);
  // The clock has not moved since the second frame, so the first is 250 ms old.
  const auto fill = delay.fill();
  EXPECT_EQ(fill.oldest_age, 250ms);
  EXPECT_GT(fill.bytes, 0u);
  delay.restart();
  EXPECT_EQ(delay.fill().bytes, 0u);
  EXPECT_EQ(delay.ring()->size(), 0u);
}

TEST_F(StreamDelayTest, BlackoutBlacksFramesRenderedBeforeIt) {
  StreamDelay delay(clock, 2);
  delay.queue(*nv12_frame(200));
  wait_stored(delay, 1);
  clock.advance(1s);
  output(delay, 1s, true);
  ASSERT_EQ(published.size(), 1u);
  // The width shows that this is the delayed frame itself, blacked at output, and not a filler of
  // the output size.
  EXPECT_EQ(published[0]->width(), kWidth);
  EXPECT_TRUE(is_black(*published[0]));
}

TEST_F(StreamDelayTest, AFrameThatCannotBeEncodedIsSkippedAndLogged) {
  core::CapturedLog log;
  StreamDelay delay(clock, 2);
  // A 1×1 frame has chroma planes of 0×0, which no JPEG can hold.
  delay.queue(*media::Frame::nv12(1, 1, {200}).value());
  delay.queue(*nv12_frame(90));
  // skip
  wait_stored(delay, 1);
  // The two frames may be handled by different workers in either order, so the warning is waited
  // for separately.
  const auto end = core::SteadyClock::now() + 20s;
  while (log.count(core::LogLevel::Warn, "Verzögerung: JPEG kodieren: ") == 0 && core::SteadyClock::now() < end)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(log.count(core::LogLevel::Warn, "Verzögerung: JPEG kodieren: "), 1u);

  const auto delayed = [&] {
    // Counts what is not a filler; it looks at `published` afresh on each call.
    return std::count_if(published.begin(), published.end(), [](const auto& f) { return f->width() != 1280; });
  };
  // Both frames are due now, but the empty slot in front keeps the ready one from overtaking it.
  clock.advance(1s);
  output(delay, 1s);
  EXPECT_EQ(delayed(), 0) << "the unencoded frame holds the output back";
  // Half a second overdue, the empty slot is given up and the frame behind it comes out.
  clock.advance(500ms);
  output(delay, 1s);
  ASSERT_EQ(delayed(), 1);
  EXPECT_EQ(published.back()->width(), kWidth);
}

TEST_F(StreamDelayTest, WithoutWorkersQueueingNeverBlocksAndOnlyFillersGoOut) {
  StreamDelay delay(clock, 0);
  // Nothing takes jobs off the channel here, so a queue() that waited for room would hang the
  // test.
  for (int i = 0; i < 3 * static_cast<int>(kDelayJobsWaiting); ++i) delay.queue(*nv12_frame(90));
  clock.advance(2s);
  output(delay, 1s);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_TRUE(is_black(*published[0]));
  EXPECT_EQ(published[0]->width(), 1280u);
  EXPECT_EQ(delay.ring()->size(), 0u) << "overdue empty slots are dropped";
}

TEST_F(StreamDelayTest, ABrokenPlaneIsLoggedAndTheFramesBehindItWait) {
  core::CapturedLog log;
  // Without workers the slots stay empty, so the test can store planes of its own choice, and
  // decoding is left to the output pass.
  StreamDelay delay(clock, 0);
  delay.queue(*nv12_frame(90));
  delay.queue(*nv12_frame(90));
  DelayPlanes broken;
  // A hundred equal bytes are no JPEG, so the planes are accepted into the ring and fail only on
  // decoding.
  broken.y.assign(100, 0x11);
  broken.u = broken.v = broken.y;
  broken.width = kWidth;
  broken.height = kHeight;
  ASSERT_TRUE(delay.ring()->store({0, 0}, broken));
  DelayPlanes good;
  const auto frame = nv12_frame(90);
  DelayJob job{1, 0, {frame->data().begin(), frame->data().end()}, kWidth, kHeight};
  good = encode_delay_job(job).value();
  ASSERT_TRUE(delay.ring()->store({1, 0}, good));

  clock.advance(1s);
  // Both frames are due, but the pass drops the broken one and ends there; the good one goes out
  // in the next pass at the same clock time.
  output(delay, 1s);
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Verzögerung (Dekodieren): JPEG dekodieren: "), 1u);
  EXPECT_EQ(delay.ring()->size(), 1u);
  published.clear();
  output(delay, 1s);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]->width(), kWidth);
}

TEST(StreamDelayWorkers, AStopDropsTheQueuedFramesAndTheWaitEndsWithEveryWorkerGone) {
  core::ManualClock clock;
  StreamDelay delay(clock, 1);
  core::WorkerGroup workers = delay.worker_group();
  // Group and ring are taken before the reset, so both can still be examined after the delay has
  // let go of them.
  const std::shared_ptr<DelayRing> ring = delay.ring();
  // Large frames keep the one worker busy while the rest wait in the channel.
  constexpr std::uint32_t w = 1920, h = 1080;
  const auto frame = media::Frame::nv12(w, h, std::vector<std::uint8_t>(w * h * 3 / 2, 77)).value();
  for (std::size_t i = 0; i < kDelayJobsWaiting; ++i) delay.queue(*frame);

  // The stop is requested while jobs still wait in the channel, which is the case under test.
  workers.request_stop();
  delay.reset();
  ASSERT_TRUE(workers.wait_for(60s));
  EXPECT_LT(ring->stored(), kDelayJobsWaiting) << "the queued frames were encoded after the stop";
  // Meaningful only after the wait: with the workers gone and the delay reset, the test's own
  // pointer is the last.
  EXPECT_EQ(ring.use_count(), 1) << "a worker still holds the ring";
}

TEST(StreamDelayWorker, AShortJobIsAnEncodeErrorNotARead) {
  // A 4 x 4 NV12 picture needs 24 bytes and gets 10, so the size must be checked before any plane
  // is read.
  DelayJob job{0, 0, std::vector<std::uint8_t>(10), 4, 4};
  auto planes = encode_delay_job(job);
  ASSERT_FALSE(planes);
  EXPECT_EQ(planes.error().full(), "JPEG kodieren: NV12-Größe passt nicht");
}

TEST(StreamDelayDuration, IsCappedAtTwoMinutes) {
  // The cases sit below, at and above the cap; the last is the largest 32-bit value, which must
  // not overflow on the way to a duration.
  const std::pair<std::uint32_t, core::Duration> cases[] = {
      {0, 0ms}, {5000, 5s}, {120'000, 120s}, {200'000, 120s}, {4'294'967'295u, 120s}};
  for (auto [ms, expected] : cases) EXPECT_EQ(delay_duration(ms), expected) << ms;
}

}  // namespace
}  // namespace veilcaster::engine
