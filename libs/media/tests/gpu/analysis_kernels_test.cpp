// Classify crops, text input, line strips and fingerprints cut from an ingested frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "gpu/device_context.hpp"
#include "gpu_fixture.hpp"

namespace veilcaster::media::gpu {
namespace {

using testing::compositor;
using testing::Rgb;

// The colours meet at x = 640, the middle of the 1280 wide frames that use this.
Rgb halves(std::uint32_t x, std::uint32_t) { return x < 640 ? Rgb{255, 0, 0} : Rgb{0, 0, 255}; }
Rgb white(std::uint32_t, std::uint32_t) { return {255, 255, 255}; }
// The products wrap modulo 2^32, which is defined for unsigned values and intended. The result
// depends on the coordinates alone, so a shifted frame can be made by asking for x - 1.
Rgb noise(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t v = (x * 2654435761U) ^ (y * 40503U);
  return {static_cast<std::uint8_t>(v >> 3), static_cast<std::uint8_t>(v >> 11), static_cast<std::uint8_t>(v >> 19)};
}

TEST(ClassifyKernel, CropsArePlanarRgbOneAfterAnother) {
  auto frame = testing::ingest_same_size(testing::rgba_frame(1280, 720, halves));
  ASSERT_TRUE(frame);
  GpuKernels kernels(compositor().kernels());
  // The first crop covers x 100 to 500 and the second 800 to 1100, so neither touches the colour
  // edge and each must come out in one pure colour.
  const CropRect crops[] = {{100, 100, 400}, {800, 200, 300}};
  auto out = run_classify_kernel(kernels, *frame, crops, 224);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // Two crops of three planes of 224 * 224 = 50,176 values each: 2 * 3 * 50,176 = 301,056.
  ASSERT_EQ(out->size(), 301'056U);
  const std::size_t plane = 224 * 224;
  // Checks a sample of each plane. The step of 101 does not divide the row length of 224, so the
  // samples fall in changing columns.
  for (std::size_t i = 0; i < plane; i += 101) {
    ASSERT_FLOAT_EQ((*out)[i], 1.0F);              // crop 0, red plane
    ASSERT_FLOAT_EQ((*out)[2 * plane + i], 0.0F);  // crop 0, blue plane
    ASSERT_FLOAT_EQ((*out)[150'528 + i], 0.0F);    // crop 1 starts at 150,528: red plane
    ASSERT_FLOAT_EQ((*out)[150'528 + 2 * plane + i], 1.0F);
  }
}

TEST(ClassifyKernel, CropsReadIntoAKeptListReplaceItsContents) {
  auto frame = testing::ingest_same_size(testing::rgba_frame(1280, 720, halves));
  ASSERT_TRUE(frame);
  GpuKernels kernels(compositor().kernels());
  const CropRect two[] = {{100, 100, 400}, {800, 200, 300}};
  const CropRect one[] = {{800, 200, 300}};
  // The form that returns a new list gives the expected values for the form that fills a kept one.
  auto want_two = run_classify_kernel(kernels, *frame, two, 64);
  auto want_one = run_classify_kernel(kernels, *frame, one, 64);
  ASSERT_TRUE(want_two && want_one);

  // Room for three crops, 36,864 values, while two need 24,576 and one 12,288. The filler 7 lies
  // outside the 0 to 1 range of the results, so a leftover would show.
  std::vector<float> values(3 * 3 * 64 * 64, 7.0F);  // a larger list left from an earlier job
  const float* room = values.data();
  ASSERT_TRUE(run_classify_kernel(kernels, *frame, two, 64, values));
  EXPECT_EQ(values, *want_two);
  ASSERT_TRUE(run_classify_kernel(kernels, *frame, one, 64, values));
  EXPECT_EQ(values, *want_one);
  EXPECT_EQ(values.data(), room) << "the kept room is read into, not a new list";
  // No crops must leave an empty list, not the values of the job before.
  ASSERT_TRUE(run_classify_kernel(kernels, *frame, {}, 64, values));
  EXPECT_TRUE(values.empty());
}

TEST(TextKernel, ScaledFrameIsPaddedWithBlack) {
  auto frame = testing::ingest_same_size(testing::rgba_frame(1920, 1080, white));
  ASSERT_TRUE(frame);
  GpuKernels kernels(compositor().kernels());
  // Half of 1920 x 1080 is 960 x 540, so rows 540 to 543 of the 544 lie below the picture and must
  // be black.
  auto out = run_text_kernel(kernels, *frame, 960, 544, 0.5F);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 960U * 544 * 4);
  for (std::uint32_t y = 0; y < 544; ++y) {
    for (std::uint32_t x = 0; x < 960; x += 31) {
      const std::uint8_t* p = &(*out)[(y * 960 + x) * 4];
      ASSERT_EQ(p[0], y < 540 ? 255 : 0) << x << "," << y;
      // The fourth byte is 0 in picture and padding alike; it is not an opaque alpha.
      ASSERT_EQ(p[3], 0);
    }
  }
}

// One-pixel strokes, as thin glyph parts are: read unscaled they stay as they are; scaled down
// they become an even grey instead of swinging between dark and light from column to column.
TEST(TextKernel, ThinStrokesAreAveragedWhenScaledDown) {
  auto frame = testing::ingest_same_size(testing::rgba_frame(
      300, 60, [](std::uint32_t x, std::uint32_t) { return x % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }));
  ASSERT_TRUE(frame);
  GpuKernels kernels(compositor().kernels());
  auto unscaled = run_text_kernel(kernels, *frame, 300, 64, 1.0F);
  // Two thirds of 300 x 60 is exactly 200 x 40, so this output has no padding. The unscaled one
  // has 4 spare rows below the picture, and row 30, read below, is clear of them.
  auto scaled = run_text_kernel(kernels, *frame, 200, 40, 2.0F / 3.0F);
  ASSERT_TRUE(unscaled && scaled);
  for (std::uint32_t x = 0; x < 300; ++x) ASSERT_EQ((*unscaled)[(30 * 300 + x) * 4], x % 2 ? 255 : 0) << x;
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 1; x < 199; ++x) {  // the outer columns meet the clamped edges
      const int v = (*scaled)[(y * 200 + x) * 4];
      // Allows 88 to 167, a band around the middle grey. Picking single source pixels would give 0
      // or 255 and miss it by far.
      ASSERT_LE(std::abs(2 * v - 255), 80) << x << "," << y << ": " << v;
    }
  }
}

TEST(LinesKernel, StripsArePlanarBgrWithZeroBeyondEachWidth) {
  auto frame = testing::ingest_same_size(
      testing::rgba_frame(640, 360, [](std::uint32_t, std::uint32_t) { return Rgb{255, 0, 0}; }));
  ASSERT_TRUE(frame);
  GpuKernels kernels(compositor().kernels());
  const LineRect lines[] = {{10, 10, 300, 30}, {10, 100, 120, 30}, {10, 200, 50, 30}};
  // Drawn columns per strip, set by the caller: 320 fills the strip, 100 leaves 220 columns empty,
  // and 0 draws nothing although its rectangle is valid.
  const std::uint32_t widths[] = {320, 100, 0};
  auto out = run_lines_kernel(kernels, *frame, lines, widths, 320);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  const std::size_t plane = 48 * 320;
  ASSERT_EQ(out->size(), 3 * 3 * plane);
  for (std::size_t line = 0; line < 3; ++line) {
    for (std::size_t p = 0; p < 3; ++p) {
      for (std::size_t y = 0; y < 48; ++y) {
        for (std::size_t x = 0; x < 320; ++x) {
          const float v = (*out)[line * 3 * plane + p * plane + y * 320 + x];
          const bool drawn = x < widths[line];
          // Red frame: blue and green planes -1, red plane +1.
          const float want = !drawn ? 0.0F : (p == 2 ? 1.0F : -1.0F);
          ASSERT_FLOAT_EQ(v, want) << "line " << line << " plane " << p << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(SigKernel, WholePixelScrollKeepsTheFingerprint) {
  auto original = testing::ingest_same_size(testing::rgba_frame(256, 128, noise));
  auto shifted = testing::ingest_same_size(
      testing::rgba_frame(256, 128, [](std::uint32_t x, std::uint32_t y) { return x == 0 ? Rgb{} : noise(x - 1, y); }));
  ASSERT_TRUE(original && shifted);
  GpuKernels kernels(compositor().kernels());
  const LineRect before[] = {{10.7F, 20.2F, 64, 16}};
  // The rectangle moves with the picture by one whole pixel and keeps its fraction of .7, so it
  // samples the same content at the same offset within the pixels.
  const LineRect after[] = {{11.7F, 20.2F, 64, 16}};
  auto a = run_sig_kernel(kernels, *original, before);
  auto b = run_sig_kernel(kernels, *shifted, after);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), 256U);
  EXPECT_EQ(*a, *b);
  // A fingerprint of the same place one pixel off is different: the values are not constant.
  const LineRect off[] = {{11.7F, 20.2F, 64, 16}};
  auto c = run_sig_kernel(kernels, *original, off);
  ASSERT_TRUE(c.has_value());
  EXPECT_NE(*a, *c);
}

TEST(AnalysisKernels, EmptyListsDoNoGpuWork) {
  auto frame = testing::ingest_same_size(testing::rgba_frame(64, 32, white));
  ASSERT_TRUE(frame);
  GpuKernels kernels(compositor().kernels());
  // Read after the kernels are made, so that only submissions by the three calls below could
  // change the count.
  const std::uint64_t before = kernels.context()->submissions();
  auto crops = run_classify_kernel(kernels, *frame, {}, 224);
  auto lines = run_lines_kernel(kernels, *frame, {}, {}, 320);
  auto sig = run_sig_kernel(kernels, *frame, {});
  ASSERT_TRUE(crops && lines && sig);
  EXPECT_TRUE(crops->empty() && lines->empty() && sig->empty());
  EXPECT_EQ(kernels.context()->submissions(), before);
  const LineRect one[] = {{0, 0, 8, 8}};
  // The list of widths must be as long as the list of lines: one line without a width is refused.
  EXPECT_FALSE(run_lines_kernel(kernels, *frame, one, {}, 320).has_value()) << "one width per line";
}

// A worker's kernel copy and the frames it holds keep the device alive after the compositor ends.
TEST(AnalysisKernels, WorkersOutliveTheCompositor) {
  // A compositor of its own, since the shared one must survive for the other tests.
  auto own = Compositor::create();
  ASSERT_TRUE(own.has_value());
  auto ingested = (*own)->ingest(testing::rgba_frame(64, 32, white), 64, 32, std::nullopt);
  ASSERT_TRUE(ingested.has_value());
  IngestedFramePtr frame = std::move(ingested->frame);
  // Copied while the compositor still exists; from the reset on, only this copy and the frame are
  // left to work with.
  GpuKernels kernels((*own)->kernels());
  own->reset();
  auto out = run_text_kernel(kernels, *frame, 64, 32, 1.0F);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ((*out)[0], 255);
  frame.reset();  // returns the texture to the pool the frame kept alive
}

// Three threads, each with its own copy, cut from one frame at once and get what one thread gets.
TEST(AnalysisKernels, ThreadsShareOneFrame) {
  auto frame = testing::ingest_same_size(testing::rgba_frame(640, 360, noise));
  ASSERT_TRUE(frame);
  const CropRect crops[] = {{0, 0, 200}, {300, 100, 250}};
  const LineRect lines[] = {{5.5F, 7.25F, 200, 20}, {100, 300, 90, 40}};
  const std::uint32_t widths[] = {240, 120};
  // The expected results are computed on one thread before any worker starts, and are only read
  // after that.
  GpuKernels reference_kernels(compositor().kernels());
  auto want_crops = run_classify_kernel(reference_kernels, *frame, crops, 64);
  auto want_text = run_text_kernel(reference_kernels, *frame, 320, 192, 0.5F);
  auto want_lines = run_lines_kernel(reference_kernels, *frame, lines, widths, 240);
  auto want_sig = run_sig_kernel(reference_kernels, *frame, lines);
  ASSERT_TRUE(want_crops && want_text && want_lines && want_sig);

  std::atomic<int> mismatches{0};
  // The kernels are taken by value, one copy per thread. Everything else is captured by reference,
  // so the threads must be joined before these locals go away.
  auto worker = [&](GpuKernels kernels, int which) {
    for (int i = 0; i < 15; ++i) {
      bool same = false;
      if (which == 0) {
        auto got = run_classify_kernel(kernels, *frame, crops, 64);
        // Compared exactly and without a tolerance, since running at the same time must not change
        // a single value. A failed call counts as a mismatch too.
        same = got && *got == *want_crops;
      } else if (which == 1) {
        auto got = run_text_kernel(kernels, *frame, 320, 192, 0.5F);
        same = got && *got == *want_text;
      } else {
        // This worker switches between two kernels on one copy, so anything one leaves behind for
        // the other would show up as a mismatch.
        auto got_lines = run_lines_kernel(kernels, *frame, lines, widths, 240);
        auto got_sig = run_sig_kernel(kernels, *frame, lines);
        same = got_lines && got_sig && *got_lines == *want_lines && *got_sig == *want_sig;
      }
      if (!same) ++mismatches;
    }
  };
  std::vector<std::thread> threads;
  // The copy is made here on the test's thread and then handed over, so the workers never call the
  // compositor themselves.
  for (int which = 0; which < 3; ++which) threads.emplace_back(worker, GpuKernels(compositor().kernels()), which);
  // The engine thread keeps drawing the same frame meanwhile.
  for (int i = 0; i < 10; ++i) {
    CompositeParams params;
    params.rects = {{0.1F, 0.1F, 0.3F, 0.3F}};
    // An expectation and not an assertion: returning early would destroy threads that are still
    // joinable, which ends the whole program.
    EXPECT_TRUE(compositor().composite(*frame, params).has_value());
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace veilcaster::media::gpu
