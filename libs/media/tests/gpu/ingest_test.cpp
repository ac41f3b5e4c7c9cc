// Upload, letterbox fit, detector input, the staged pool and the detector tensor.
#include <gtest/gtest.h>

#include "gpu/opaque_pixels.hpp"
#include "gpu_fixture.hpp"

namespace veilcaster::media::gpu {
namespace {

using testing::compositor;
using testing::Rgb;

// White everywhere, so black in the staged picture can only come from the bars.
Rgb white(std::uint32_t, std::uint32_t) { return {255, 255, 255}; }

// Pixel (x, y) of R, G, B, 0 words.
Rgb word_at(const std::vector<std::uint8_t>& words, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  return testing::pixels_of(words, w)(x, y);
}
bool black(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

// The smaller of the two size ratios scales both sides, and the origin is half the space left
// over, rounded. For 1280 x 1024 into 1920 x 1080 that is min(1.5, 1.0547), so the width is 1350
// and the left bar (1920 - 1350) / 2 = 285. The size itself is not rounded, as 607.5 shows.
TEST(Letterbox, FitsUniformlyAndCentres) {
  struct Case {
    // Source size, then output size; the floats are the expected origin and size of the picture in
    // output pixels.
    std::uint32_t sw, sh, ow, oh;
    float ox, oy, w, h;
  };
  const Case cases[] = {
      {1280, 1024, 1920, 1080, 285, 0, 1350, 1080},
      {1920, 1080, 1920, 1080, 0, 0, 1920, 1080},
      {3840, 2160, 1920, 1080, 0, 0, 1920, 1080},
      {1080, 1920, 1920, 1080, 656, 0, 607.5F, 1080},  // 656.25 rounds to 656
      {0, 0, 64, 32, 16, 0, 32, 32},                   // a 0 counts as 1
  };
  for (const Case& c : cases) {
    const Letterbox box = fit_letterbox(c.sw, c.sh, c.ow, c.oh);
    EXPECT_FLOAT_EQ(box.origin_x, c.ox) << c.sw << "x" << c.sh;
    EXPECT_FLOAT_EQ(box.origin_y, c.oy) << c.sw << "x" << c.sh;
    EXPECT_FLOAT_EQ(box.width, c.w) << c.sw << "x" << c.sh;
    EXPECT_FLOAT_EQ(box.height, c.h) << c.sw << "x" << c.sh;
  }
}

TEST(Ingest, PillarboxLeavesBlackColumnsBesideThePicture) {
  auto ingested = compositor().ingest(testing::rgba_frame(1280, 1024, white), 1920, 1080, std::nullopt);
  ASSERT_TRUE(ingested.has_value()) << ingested.error().message();
  const auto staged = testing::staged_pixels(*ingested->frame);
  // Top, middle and bottom row: the picture fills the full height, so all three must look alike.
  for (std::uint32_t y : {0U, 540U, 1079U}) {
    for (std::uint32_t x = 0; x < 1920; ++x) {
      const Rgb c = word_at(staged, 1920, x, y);
      // The picture spans columns 285 to 1634, since 285 + 1350 = 1635. Columns 285 and 1634 are
      // left unchecked because filtering may blend them with the bar.
      if (x <= 284 || x >= 1635) {
        ASSERT_TRUE(black(c)) << x << "," << y;
      } else if (x >= 286 && x <= 1633) {
        ASSERT_EQ(c.r, 255) << x << "," << y;  // inside, away from the soft edge column
      }
    }
  }
}

TEST(Ingest, EqualSizeHasNoBarsAndBgraSamplesLikeRgba) {
  auto colour = [](std::uint32_t x, std::uint32_t y) {
    // 127 * 2 = 254 and 63 * 3 = 189 both fit a byte, so no value wraps and no two pixels are the
    // same.
    return Rgb{static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 3), 200};
  };
  auto rgba = compositor().ingest(testing::rgba_frame(128, 64, colour), 128, 64, std::nullopt);
  auto bgra = compositor().ingest(testing::rgba_frame(128, 64, colour, PixelFormat::Bgra), 128, 64, std::nullopt);
  ASSERT_TRUE(rgba && bgra);
  const auto a = testing::staged_pixels(*rgba->frame);
  // Red and blue differ in nearly every pixel, so a BGRA source staged without swapping them could
  // not match.
  EXPECT_EQ(a, testing::staged_pixels(*bgra->frame));
  // At equal size the staged picture is the source picture itself, not a filtered copy.
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 0; x < 128; ++x) {
      const Rgb got = word_at(a, 128, x, y), want = colour(x, y);
      ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
    }
  }
}

// The equal-size copy: whole pixels in the staged order R, G, B, whatever alpha they came with.
TEST(Ingest, CopiedPixelsAreOpaqueRgb) {
  // Three whole pixels with alpha 0, 128 and 255, then two stray bytes. The target has room for 12
  // bytes, and the incomplete pixel must be left out.
  const std::vector<std::uint8_t> source{10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2};
  std::vector<std::uint8_t> target(12);
  copy_opaque_rgba(source, target, false);
  EXPECT_EQ(target, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255}));
  // The flag swaps red and blue. The target still holds the first result, so this also shows that
  // the old bytes are overwritten.
  copy_opaque_rgba(source, target, true);
  EXPECT_EQ(target, (std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255}));
}

// Downscaling by 2: the four taps sit on the centres of the 2 x 2 source pixels.
TEST(Ingest, HalfSizeAveragesEachTwoByTwoBlock) {
  auto noise = [](std::uint32_t x, std::uint32_t y) {
    // Neighbouring pixels get unrelated values, so a tap placed off its centre would mix in a
    // wrong pixel and move the average visibly. The unsigned products wrap by definition, which
    // keeps the function repeatable for the check below.
    const std::uint32_t v = (x * 73856093U) ^ (y * 19349663U);
    return Rgb{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16)};
  };
  auto ingested = compositor().ingest(testing::rgba_frame(3840, 2160, noise), 1920, 1080, std::nullopt);
  ASSERT_TRUE(ingested.has_value());
  const auto staged = testing::staged_pixels(*ingested->frame);
  int worst = 0;
  for (std::uint32_t y = 0; y < 1080; y += 7) {
    for (std::uint32_t x = 0; x < 1920; ++x) {
      int sum[3] = {0, 0, 0};
      for (std::uint32_t i = 0; i < 4; ++i) {
        // i % 2 and i / 2 walk the block's columns and rows: for i = 0 to 3 the offsets are (0,0),
        // (1,0), (0,1), (1,1).
        const Rgb c = noise(2 * x + i % 2, 2 * y + i / 2);
        sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
      }
      const Rgb got = word_at(staged, 1920, x, y);
      // Comparing four times the staged value with the block's sum avoids a division and its
      // rounding. A difference of 4 here is one level in a channel.
      worst = std::max(
          {worst, std::abs(got.r * 4 - sum[0]), std::abs(got.g * 4 - sum[1]), std::abs(got.b * 4 - sum[2])});
    }
  }
  EXPECT_LE(worst, 4) << "more than 1 per channel away from the block average";
}

TEST(Ingest, DetectorInputIsAnchoredTopLeftWithBlackBelow) {
  // Fitting 1920 x 1080 into 640 x 384 is limited by the width: 1920 / 640 = 3, so the picture is
  // 640 x 360. The 24 rows left over all go below it instead of being split as in the letterbox.
  auto ingested = compositor().ingest(testing::rgba_frame(1920, 1080, white), 1920, 1080, std::pair{640U, 384U});
  ASSERT_TRUE(ingested.has_value()) << ingested.error().message();
  ASSERT_TRUE(ingested->detector_input);
  const DetectorInput& input = *ingested->detector_input;
  EXPECT_EQ(input.width, 640U);
  EXPECT_EQ(input.height, 384U);
  EXPECT_FLOAT_EQ(input.scale, 3.0F);
  EXPECT_FLOAT_EQ(input.origin_x, 0.0F);
  EXPECT_FLOAT_EQ(input.origin_y, 0.0F);
  ASSERT_EQ(input.pixels.size(), 640U * 384 * 4);
  for (std::uint32_t y = 0; y < 384; ++y) {
    for (std::uint32_t x = 0; x < 640; x += 13) {
      const std::uint8_t* p = &input.pixels[(y * 640 + x) * 4];
      // The fourth byte is 0, not an alpha of 255, in picture and bar alike.
      ASSERT_EQ(p[3], 0);
      ASSERT_EQ(p[0], y < 360 ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(Ingest, RejectsFramesItCannotUpload) {
  // 8 luma and 4 chroma bytes make a valid 4 x 2 NV12 frame, so the refusal has to come from
  // ingest and not from building the frame.
  auto nv12 = Frame::nv12(4, 2, std::vector<std::uint8_t>(12));
  ASSERT_TRUE(nv12.has_value());
  auto wrong = compositor().ingest(*nv12, 64, 32, std::nullopt);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(), "Quelle muss RGBA oder BGRA sein");

  // A frame of size 0 can be built, but ingest refuses it, although fit_letterbox on its own
  // counts a 0 as 1.
  auto empty = Frame::rgba(0, 0, {});
  ASSERT_TRUE(empty.has_value());
  auto zero = compositor().ingest(*empty, 64, 32, std::pair{32U, 32U});
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().message(), "Bildgröße darf nicht 0 sein");
}

TEST(StagedPool, DropsTexturesOfAnOldSizeAndBeyondSixteen) {
  // The pool belongs to the shared compositor and may hold textures from earlier tests, so it is
  // emptied before counting.
  auto& pool = *compositor().staged_pool();
  (void)pool.take(0, 0);  // no texture has size 0: this empties the pool
  auto frame = testing::rgba_frame(8, 8, white);
  // The source stays 8 x 8 throughout; only the staged size changes, and that is what decides
  // whether a pooled texture fits.
  auto ingest = [&](std::uint32_t w, std::uint32_t h) {
    auto r = compositor().ingest(frame, w, h, std::nullopt);
    EXPECT_TRUE(r.has_value());
    return r->frame;
  };
  {
    // Both frames are held at once, so they cannot share a texture. Leaving the block releases
    // them, and both textures go back to the pool.
    std::vector<IngestedFramePtr> held{ingest(64, 32), ingest(64, 32)};
  }
  EXPECT_EQ(pool.size(), 2U);
  IngestedFramePtr resized = ingest(32, 16);  // takes both old ones and drops them
  EXPECT_EQ(pool.size(), 0U);
  resized.reset();
  EXPECT_EQ(pool.size(), 1U);

  std::vector<IngestedFramePtr> many;
  // All 17 are alive together: the one pooled texture is reused and the rest are created, which
  // leaves the pool empty. On release the pool keeps 16 and drops the last.
  for (int i = 0; i < 17; ++i) many.push_back(ingest(32, 16));
  EXPECT_EQ(pool.size(), 0U);
  many.clear();
  EXPECT_EQ(pool.size(), StagedTexturePool::capacity);
}

TEST(Unpack, PackedWordsBecomeThreePlanes) {
  // Two whole words and one stray byte, which must not produce a value.
  const std::vector<std::uint8_t> packed = {10, 20, 30, 0, 255, 0, 128, 0, 7};
  // Both reds, then both greens, then both blues, each divided by 255; the fourth byte of each
  // word is skipped.
  const std::vector<float> want = {10 / 255.0F, 1.0F, 20 / 255.0F, 0.0F, 30 / 255.0F, 128 / 255.0F};
  EXPECT_EQ(unpack_rgba8_planar(packed), want);
}

}  // namespace
}  // namespace veilcaster::media::gpu
