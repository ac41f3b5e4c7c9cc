/*
 * Checks the moving test pattern from the painter up to the running capture. A slow reference
 * works out each pixel from the picture size and the elapsed time, and the painter and the frames
 * sent by the pattern thread must match it byte for byte. Other tests pin single columns and rows
 * to worked numbers, so that an error shared by painter and reference would still show. The thread
 * tests read from a frame channel: those that call the thread function directly use a hand-driven
 * clock and a stop flag, while those that go through start_pattern wait in real time.
 */
#include "veilcaster/media/pattern.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "veilcaster/media/pacing.hpp"

namespace veilcaster::media {
namespace {

using namespace std::chrono_literals;

using Rgba = std::array<std::uint8_t, 4>;

// The pattern drawn pixel by pixel, the slow and obvious way, to hold the fast painter to.
std::vector<std::uint8_t> reference_pattern(std::uint32_t w, std::uint32_t h, core::Duration elapsed) {
  // Seven bars from left to right, as R, G, B.
  static constexpr std::uint8_t bars[7][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                              {235, 16, 235},  {235, 16, 16},  {16, 16, 235}};
  const auto secs = std::chrono::floor<std::chrono::seconds>(elapsed);
  // The pictures are compared exactly, so the order and width of these float steps matter: other
  // rounding could move the band by a column.
  const float seconds = float(secs.count()) + float((elapsed - secs).count()) / 1e9f;
  // A quarter sweep per second, so one sweep takes 4 s. At 5 s the phase is 1.25 and its fraction
  // 0.25, which puts the band of a 1280 wide picture at column 320.
  const float phase = seconds * 0.25f;
  const float f = phase - std::trunc(phase);
  const float pf = f * float(w);
  const std::int64_t p = pf > 0 ? std::int64_t(pf) : 0;
  // The band's reach to each side: 1280 / 80 = 16. Below a width of 80 it is 0 and no band is
  // drawn.
  const std::int64_t b = w / 80;
  // The width divided by 7, rounded up, so seven bars cover every column: 1286 / 7 gives 183 for
  // 1280. The last bar is narrower when the division leaves a remainder.
  const std::uint64_t c = (std::uint64_t(w) + 6) / 7;
  // Filled with 255 so that alpha is right without being written again. With a width or height of
  // 0 the loops do not run, so nothing is divided by 0.
  std::vector<std::uint8_t> out(std::size_t(w) * h * 4, 255);
  for (std::uint64_t y = 0; y < h; ++y) {
    for (std::uint64_t x = 0; x < w; ++x) {
      std::uint8_t* px = &out[(y * w + x) * 4];
      // The integer division splits the height into sixths, and the bars take the first four. At
      // 720 rows, row 479 gives 3 and row 480 gives 4.
      if (6 * y / h <= 3) {
        const auto* bar = bars[std::min<std::uint64_t>(x / c, 6)];
        px[0] = bar[0], px[1] = bar[1], px[2] = bar[2];
      } else {
        const auto g = std::uint8_t(std::min(std::max(float(x) / float(w) * 255.0f, 0.0f), 255.0f));
        px[0] = px[1] = px[2] = g;
      }
      // Drawn last, so the band covers bars and ramp alike. The column is made signed first,
      // because left of the band the difference is negative.
      if (std::abs(std::int64_t(x) - p) < b) px[0] = px[1] = px[2] = 255;
    }
  }
  return out;
}

Rgba pixel(const std::vector<std::uint8_t>& picture, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  // The caller must pass a position inside the picture; nothing is checked here.
  const std::size_t at = (std::size_t(y) * w + x) * 4;
  return {picture[at], picture[at + 1], picture[at + 2], picture[at + 3]};
}

// The bars reach 235 at most and the ramp 254 at a width of 1280, so at that size only the band
// gives this colour.
constexpr Rgba kWhite{255, 255, 255, 255};

TEST(PatternPainter, MatchesThePixelByPixelDrawingAtEverySizeAndTime) {
  // The sizes include pictures too narrow for a band, a width of 81 whose band is a single column,
  // and empty pictures in either direction.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1280, 720}, {1, 1},    {7, 3}, {81, 13},
                                                           {300, 7},    {1920, 5}, {0, 5}, {5, 0}};
  // The times lie on both sides of the sweep's restart at 4 s and reach past a whole day, where
  // float seconds are coarser.
  const core::Duration times[] = {0s, 1s, 2s, 3999ms, 4s, 1234567891ns, 86400s + 3s};
  for (const auto& [w, h] : sizes) {
    const PatternPainter painter(w, h);
    // One buffer drawn over again and again, as the pattern thread reuses them, starting from bytes
    // no picture has.
    std::vector<std::uint8_t> reused(std::size_t(w) * h * 4 + 3, 0x5A);
    for (const auto elapsed : times) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << elapsed.count() << " ns");
      const auto picture = painter.draw(elapsed);
      ASSERT_EQ(picture.size(), std::size_t(w) * h * 4);
      ASSERT_TRUE(picture == reference_pattern(w, h, elapsed));
      // The buffer comes in with a wrong size or with the previous picture, so draw_into has to
      // set the exact size and overwrite every byte, including the old band.
      painter.draw_into(elapsed, reused);
      ASSERT_TRUE(reused == picture);
    }
  }
}

TEST(PatternPainter, BarsRampAndBandAt720p) {
  constexpr std::uint32_t w = 1280, h = 720;
  const auto picture = PatternPainter(w, h).draw(1s);  // a quarter of the sweep: band centred on 320

  // Bars are 183 columns wide; the last one covers 1098 to 1279. Rows 0 to 479 show the bars.
  EXPECT_EQ(pixel(picture, w, 182, 0), (Rgba{235, 235, 235, 255}));
  EXPECT_EQ(pixel(picture, w, 183, 0), (Rgba{235, 235, 16, 255}));
  // 1097 / 183 is still 5 and 1098 / 183 is exactly 6, so the last bar starts here.
  EXPECT_EQ(pixel(picture, w, 1097, 479), (Rgba{235, 16, 16, 255}));
  EXPECT_EQ(pixel(picture, w, 1098, 479), (Rgba{16, 16, 235, 255}));
  EXPECT_EQ(pixel(picture, w, 1279, 0), (Rgba{16, 16, 235, 255}));

  // Below: the ramp from 0 to truncate(1279 / 1280 × 255) = 254.
  EXPECT_EQ(pixel(picture, w, 0, 480), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel(picture, w, 1279, 719), (Rgba{254, 254, 254, 255}));

  // The band is 31 columns wide: 305 to 335.
  for (const std::uint32_t y : {0u, 719u}) {
    // Column 304 is exactly 16 away from 320, and the band takes only distances below 16. The top
    // and bottom rows show that it crosses both bars and ramp.
    EXPECT_NE(pixel(picture, w, 304, y), kWhite);
    EXPECT_EQ(pixel(picture, w, 305, y), kWhite);
    EXPECT_EQ(pixel(picture, w, 335, y), kWhite);
    EXPECT_NE(pixel(picture, w, 336, y), kWhite);
  }
  for (std::size_t at = 3; at < picture.size(); at += 4) ASSERT_EQ(picture[at], 255) << "alpha at byte " << at;
}

TEST(PatternPainter, BandStartsAtTheLeftEdgeAndReachesTheMiddleAfterTwoSeconds) {
  constexpr std::uint32_t w = 1280, h = 720;
  const PatternPainter painter(w, h);
  const auto start = painter.draw(0s);
  EXPECT_EQ(pixel(start, w, 0, 600), kWhite);  // only columns 0 to b − 1 = 15
  EXPECT_EQ(pixel(start, w, 15, 600), kWhite);
  EXPECT_NE(pixel(start, w, 16, 600), kWhite);

  // 2 s is half a sweep: 0.5 * 1280 = 640. The band then spans 640 - 15 to 640 + 15, which the
  // pixels below check.
  EXPECT_EQ(PatternPainter::band_position(2s, w), w / 2);
  EXPECT_EQ(PatternPainter::band_position(4s, w), 0u);  // a new sweep begins
  const auto middle = painter.draw(2s);
  EXPECT_NE(pixel(middle, w, 624, 600), kWhite);
  EXPECT_EQ(pixel(middle, w, 625, 600), kWhite);
  EXPECT_EQ(pixel(middle, w, 655, 600), kWhite);
  EXPECT_NE(pixel(middle, w, 656, 600), kWhite);
}

TEST(PatternThread, AlreadyStoppedSendsNothing) {
  auto channel = make_frame_channel();
  core::ManualClock clock;
  auto stop = make_stop_flag();
  stop->store(true);
  // Called on the test's own thread, so it must see the flag and return by itself, before it sends
  // a first frame.
  pattern_thread(channel.sink, capture_interval(60), stop, 16, 9, clock);
  EXPECT_FALSE(channel.receiver.try_recv().has_value());
}

// With a hand-driven clock the thread runs flat out; every frame must still show the band where
// its own capture time puts it, and capture times must fall on the pacing grid.
TEST(PatternThread, EachFrameShowsThePictureOfItsCaptureTime) {
  // At this width the band moves about two thirds of a column per frame, so a capture time that is
  // off by two intervals already shows as a different picture.
  constexpr std::uint32_t w = 160, h = 90;
  const core::Duration interval = capture_interval(60);
  auto channel = make_frame_channel();
  core::ManualClock clock;
  const core::TimePoint start = clock.now();
  auto stop = make_stop_flag();
  // The sink is copied, but stop flag, interval and clock are used by reference, so the thread has
  // to be joined before they go out of scope.
  std::thread thread([&, sink = channel.sink] { pattern_thread(sink, interval, stop, w, h, clock); });

  std::vector<CapturedFrame> frames;
  while (frames.size() < 20) {
    auto item = channel.receiver.recv_for(5s);
    // A missing frame only ends the loop. An ASSERT here would leave the test with the thread
    // unjoined, and destroying a joinable std::thread ends the program; the count is therefore
    // checked after the join.
    if (!item) break;
    frames.push_back(std::move(*item));
  }
  stop->store(true);
  thread.join();

  ASSERT_EQ(frames.size(), 20u);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    const auto& [frame, captured] = frames[n];
    const core::Duration elapsed = captured - start;
    SCOPED_TRACE(testing::Message() << "frame " << n << " at " << elapsed.count() << " ns");
    ASSERT_EQ(frame->format(), PixelFormat::Rgba);
    ASSERT_EQ(frame->width(), w);
    ASSERT_EQ(frame->height(), h);
    // Capture times must be whole multiples of the interval and must rise, but they need not be
    // consecutive.
    EXPECT_EQ(elapsed % interval, core::Duration::zero());
    if (n > 0) {
      EXPECT_GT(captured, frames[n - 1].captured);
    }
    const auto expected = reference_pattern(w, h, elapsed);
    EXPECT_TRUE(std::equal(frame->data().begin(), frame->data().end(), expected.begin(), expected.end()));
  }
}

TEST(StartPattern, DeliversFramesOfTheRequestedSizeUntilReleased) {
  auto channel = make_frame_channel();
  auto handle = start_pattern(CaptureRequest{64, 36, 60}, channel.sink);
  ASSERT_TRUE(handle.has_value()) << handle.error().full();
  EXPECT_EQ(handle->kind(), CaptureHandle::Kind::Pattern);

  for (int n = 0; n < 3; ++n) {
    auto item = channel.receiver.recv_for(5s);
    ASSERT_TRUE(item.has_value()) << "no frame " << n;
    EXPECT_EQ(item->frame->width(), 64u);
    EXPECT_EQ(item->frame->height(), 36u);
    EXPECT_EQ(item->frame->data().size(), 64u * 36 * 4);
  }

  handle->release();
  // One frame may still be on its way; after that the thread must fall silent. At 60 fps a running
  // thread sends about twelve frames in a 200 ms window.
  bool silent = false;
  // Each round empties the queue, waits 200 ms and succeeds if nothing new has arrived. 25 rounds
  // allow about 5 s before the test fails.
  for (int window = 0; window < 25 && !silent; ++window) {
    while (channel.receiver.try_recv()) {
    }
    std::this_thread::sleep_for(200ms);
    silent = channel.receiver.queued() == 0;
  }
  EXPECT_TRUE(silent) << "the pattern thread kept sending after its release";
}

TEST(StartPattern, ZeroSizeRequestSendsFramesWithoutPixels) {
  auto channel = make_frame_channel();
  // A width of 0 is not refused: the thread still sends frames that keep the requested height of
  // 720 and carry 0 * 720 * 4 = 0 bytes.
  auto handle = start_pattern(CaptureRequest{0, 720, 30}, channel.sink);
  ASSERT_TRUE(handle.has_value());
  auto item = channel.receiver.recv_for(5s);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->frame->width(), 0u);
  EXPECT_EQ(item->frame->height(), 720u);
  EXPECT_TRUE(item->frame->data().empty());
}

}  // namespace
}  // namespace veilcaster::media
