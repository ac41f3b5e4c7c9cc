// Censor rendering: reduction sizes, the four styles, full cover, blackout, masks and preview.
#include <gtest/gtest.h>

#include <set>

#include "gpu_fixture.hpp"

namespace veilcaster::media::gpu {
namespace {

using testing::compositor;
using testing::Rgb;

// On the 64 x 32 frames no channel wraps: the largest values are 63 * 4 = 252 and 31 * 8 = 248,
// and blue falls to 255 - 63 * 3 = 66.
Rgb gradient(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 8), static_cast<std::uint8_t>(255 - x * 3)};
}
// Fine detail that blur and pixelation visibly change.
Rgb checker(std::uint32_t x, std::uint32_t y) {
  // Blocks of 2 x 2 pixels alternate between 230 and 20 in red, and green runs the other way. Blue
  // wraps every 128 columns.
  const std::uint8_t v = ((x / 2 + y / 2) % 2) ? 230 : 20;
  return {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(x * 2)};
}
Rgb black(std::uint32_t, std::uint32_t) { return {0, 0, 0}; }

// Composites with a preview and returns the frame, or null after recording the failure. EXPECT is
// used because ASSERT cannot return a value, so callers must check the pointer. Both preview
// settings are set on each call, whatever an earlier test left, and stay set afterwards.
FramePtr draw(const IngestedFrame& frame, const CompositeParams& params, bool preview_full = false) {
  compositor().set_want_preview(true);
  compositor().set_preview_full(preview_full);
  auto out = compositor().composite(frame, params);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message());
  return out ? *out : nullptr;
}

// The luma plane comes first in NV12, one byte per pixel, with rows width() bytes apart.
std::uint8_t luma_at(const Frame& nv12, std::uint32_t x, std::uint32_t y) { return nv12.data()[y * nv12.width() + x]; }

// The comparison the reference tests rely on: a buffer cut short (or run long) is never equal.
TEST(TestingDifferences, BytesBeyondTheShorterBufferDiffer) {
  const std::vector<std::uint8_t> want{10, 20, 30, 40};
  using Indexes = std::vector<std::size_t>;
  EXPECT_EQ(testing::differences(want, want, 0), Indexes{});
  EXPECT_EQ(testing::differences(std::vector<std::uint8_t>{11, 20, 28, 40}, want, 1), Indexes{2});
  EXPECT_EQ(testing::differences(std::vector<std::uint8_t>{10, 20}, want, 0), (Indexes{2, 3}));
  EXPECT_EQ(testing::differences(want, std::vector<std::uint8_t>{10, 20, 30}, 0), Indexes{3});
  // Even the widest tolerance does not excuse missing bytes.
  EXPECT_EQ(testing::differences({}, want, 255), (Indexes{0, 1, 2, 3}));
}

TEST(Reduction, SizesFollowTheStrength) {
  struct Case {
    std::uint32_t w, h;
    float strength;
    std::uint32_t k, sw, sh;
    float block;
  };
  // k divides the frame size: 1920 / 14 = 137.1 gives 137, and 3840 / 14 = 274.3 gives 274. The
  // pixelation block grows with the width instead, from 44 at 1920 to 88 at 3840, and shrinks to
  // 72 * 64 / 1920 = 2.4 for a frame 64 wide.
  const Case cases[] = {
      {1920, 1080, 0.5F, 14, 137, 77, 44.0F},  {1920, 1080, 1.0F, 24, 80, 45, 72.0F},
      {1920, 1080, 0.0F, 4, 480, 270, 16.0F},  {3840, 2160, 0.5F, 14, 274, 154, 88.0F},
      {64, 32, 1.0F, 24, 4, 4, 72.0F / 30.0F},  // never below 4 x 4
  };
  for (const Case& c : cases) {
    const Reduction r = reduction_for(c.w, c.h, c.strength);
    EXPECT_EQ(r.k, c.k) << c.w << " " << c.strength;
    EXPECT_EQ(r.width, c.sw) << c.w << " " << c.strength;
    EXPECT_EQ(r.height, c.sh) << c.w << " " << c.strength;
    EXPECT_FLOAT_EQ(r.pixel_block, c.block) << c.w << " " << c.strength;
  }
}

TEST(Composite, PlainFrameIsTheStagedFrameInNv12) {
  auto staged = testing::ingest_same_size(testing::rgba_frame(64, 32, gradient));
  ASSERT_TRUE(staged);
  auto out = draw(*staged, CompositeParams{});
  ASSERT_TRUE(out);
  const auto pixels = testing::staged_pixels(*staged);
  // The reference is built from the staged pixels read back, not from gradient(), so only the
  // conversion to NV12 is measured, and it must match exactly.
  EXPECT_EQ(testing::differences(out->data(), testing::reference_nv12(64, 32, testing::pixels_of(pixels, 64)), 0),
            std::vector<std::size_t>{});
  // Half-size preview: each pixel the 2 x 2 block's average as B, G, R, 255.
  ASSERT_TRUE(out->preview());
  const PreviewImage& preview = *out->preview();
  ASSERT_EQ(preview.width, 32U);
  ASSERT_EQ(preview.height, 16U);
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      double sum[3] = {0, 0, 0};
      for (std::uint32_t i = 0; i < 4; ++i) {
        const Rgb c = testing::pixels_of(pixels, 64)(2 * x + i % 2, 2 * y + i / 2);
        sum[0] += c.b, sum[1] += c.g, sum[2] += c.r;
      }
      const std::uint8_t* p = &preview.bgra[(y * 32 + x) * 4];
      // The mean of four bytes ends in .0, .25, .5 or .75, so rounding to a byte moves it by at
      // most 0.5.
      for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(p[ch], sum[ch] / 4, 0.51) << x << "," << y;
      ASSERT_EQ(p[3], 255);
    }
  }
}

TEST(Composite, FullSizePreviewMatchesTheStagedPixels) {
  auto staged = testing::ingest_same_size(testing::rgba_frame(64, 32, gradient));
  ASSERT_TRUE(staged);
  auto out = draw(*staged, CompositeParams{}, true);
  ASSERT_TRUE(out && out->preview());
  const auto pixels = testing::staged_pixels(*staged);
  const PreviewImage& preview = *out->preview();
  ASSERT_EQ(preview.bgra.size(), 64U * 32 * 4);
  for (std::size_t i = 0; i < 64 * 32; ++i) {
    // Staged pixels are R, G, B, A and the preview is B, G, R, so red and blue change places.
    ASSERT_EQ(preview.bgra[4 * i], pixels[4 * i + 2]);
    ASSERT_EQ(preview.bgra[4 * i + 1], pixels[4 * i + 1]);
    ASSERT_EQ(preview.bgra[4 * i + 2], pixels[4 * i]);
  }
  compositor().set_want_preview(false);
  // Called directly, because draw() would turn the preview on again.
  auto bare = compositor().composite(*staged, CompositeParams{});
  ASSERT_TRUE(bare.has_value());
  EXPECT_FALSE((*bare)->preview());
}

// The engine's road: the composite submitted, other GPU work recorded while it runs, the
// output read back once the GPU says it is done, or at once without waiting for the word.
TEST(Composite, InTwoHalvesGivesTheSamePictureAndSaysWhenTheGpuIsDone) {
  auto staged = testing::ingest_same_size(testing::rgba_frame(64, 32, checker));
  ASSERT_TRUE(staged);
  CompositeParams params;
  params.rects = {{0.25F, 0.25F, 0.5F, 0.5F}};
  // draw() also leaves the preview on, at half size, so the composites begun below carry one to
  // compare.
  const FramePtr expected = draw(*staged, params);
  ASSERT_TRUE(expected);
  const auto bytes = [](const Frame& f) { return std::vector<std::uint8_t>(f.data().begin(), f.data().end()); };

  for (const bool wait_for_word : {true, false}) {
    ASSERT_TRUE(compositor().begin_composite(*staged, params).has_value());
    ASSERT_TRUE(compositor().composite_outstanding());
    const std::uint64_t number = compositor().outstanding_number();
    // A different picture is ingested while the composite is outstanding; if it disturbed the
    // staged frame or the output, the bytes compared below would differ.
    EXPECT_TRUE(testing::ingest_same_size(testing::rgba_frame(64, 32, gradient)));
    if (wait_for_word) {
      EXPECT_EQ(compositor().composite_done().recv_for(std::chrono::seconds(5)).value_or(0), number);
    }
    auto out = compositor().end_composite();
    ASSERT_TRUE(out.has_value()) << out.error().message();
    EXPECT_FALSE(compositor().composite_outstanding());
    EXPECT_EQ(bytes(**out), bytes(*expected)) << wait_for_word;
    EXPECT_EQ((*out)->preview(), expected->preview()) << wait_for_word;
    // Read back before the word came: the word still comes, with the number of a finished composite.
    if (!wait_for_word) {
      EXPECT_EQ(compositor().composite_done().recv_for(std::chrono::seconds(5)).value_or(0), number);
    }
  }
}

// Output frames share read-back memory with the frames released before them: a frame someone
// still holds keeps its pixels and its preview while new frames are read back, and a released
// frame's memory serves the next one.
TEST(Composite, HeldOutputKeepsItsPixelsWhileLaterFramesReuseReleasedOnes) {
  auto first = testing::ingest_same_size(testing::rgba_frame(64, 32, checker));
  auto second = testing::ingest_same_size(testing::rgba_frame(64, 32, gradient));
  ASSERT_TRUE(first && second);
  const FramePtr held = draw(*first, CompositeParams{});
  ASSERT_TRUE(held && held->preview());
  // Copies, since the held frame's own memory is what a wrong reuse would overwrite.
  const std::vector<std::uint8_t> held_bytes(held->data().begin(), held->data().end());
  const PreviewImage held_preview = *held->preview();

  std::set<const std::uint8_t*> released_storage;
  bool reused = false;
  // Each frame is released at the end of its pass. Reuse need not happen at once; one pass that
  // shows it is enough.
  for (int i = 0; i < 6; ++i) {
    const FramePtr later = draw(*second, CompositeParams{});
    ASSERT_TRUE(later && later->preview());
    EXPECT_NE(later->data().data(), held->data().data());
    EXPECT_NE(later->preview()->bgra.data(), held->preview()->bgra.data());
    // Looked up before the insert below, otherwise each address would find itself. The stored
    // pointers are compared and not read, as their frames have been released.
    reused = reused || released_storage.contains(later->data().data());
    released_storage.insert(later->data().data());
  }
  EXPECT_TRUE(reused) << "released output memory is read into again";
  EXPECT_EQ(std::vector<std::uint8_t>(held->data().begin(), held->data().end()), held_bytes);
  EXPECT_EQ(*held->preview(), held_preview);
}

TEST(Composite, BlackoutIsBlackEverywhere) {
  auto staged = testing::ingest_same_size(testing::rgba_frame(64, 32, gradient));
  ASSERT_TRUE(staged);
  CompositeParams params;
  params.blackout = true;
  params.rects = {{0.1F, 0.1F, 0.3F, 0.3F}};
  auto out = draw(*staged, params);
  ASSERT_TRUE(out && out->preview());
  const auto data = out->data();
  // The first 64 * 32 = 2048 bytes are luma, where black is 0, and the rest is chroma, where 128
  // means no colour.
  for (std::size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], i < 64 * 32 ? 0 : 128) << i;
  const auto& bgra = out->preview()->bgra;
  for (std::size_t i = 0; i < bgra.size(); ++i) ASSERT_EQ(bgra[i], i % 4 == 3 ? 255 : 0) << i;
}

// Each style changes the pixels well inside the region and leaves every pixel outside it alone.
TEST(Composite, EachStyleChangesOnlyItsRegion) {
  auto staged = testing::ingest_same_size(testing::rgba_frame(128, 64, checker));
  ASSERT_TRUE(staged);
  auto plain = draw(*staged, CompositeParams{});
  ASSERT_TRUE(plain);
  const CensorRegion rect{0.25F, 0.25F, 0.5F, 0.5F};  // pixels 32..96 x 16..48
  // No overlay image is set here, so the image style paints params.color, as it does at first in
  // the full cover test.
  for (CensorStyle style : {CensorStyle::Blur, CensorStyle::Pixelate, CensorStyle::Color, CensorStyle::Image}) {
    CompositeParams params;
    params.rects = {rect};
    params.style = static_cast<std::uint8_t>(style);
    params.color = {255, 0, 0};
    params.strength = 0.5F;
    auto out = draw(*staged, params);
    ASSERT_TRUE(out);
    int changed_inside = 0;
    for (std::uint32_t y = 0; y < 64; ++y) {
      for (std::uint32_t x = 0; x < 128; ++x) {
        const bool inside = x >= 32 && x < 96 && y >= 16 && y < 48;
        // Twelve columns and eight rows in from the outline, well past the feather, which is 0.08
        // * 32 = 2.56 pixels here.
        const bool deep = x >= 44 && x < 84 && y >= 24 && y < 40;
        if (!inside) {
          ASSERT_EQ(luma_at(*out, x, y), luma_at(*plain, x, y)) << int(style) << " at " << x << "," << y;
        } else if (deep && std::abs(luma_at(*out, x, y) - luma_at(*plain, x, y)) > 8) {
          ++changed_inside;
        }
      }
    }
    // The deep area has 40 * 16 = 640 pixels, and more than 213 of them must change by over 8
    // steps. Not all have to: blurred detail may come close to the old value at some pixels.
    EXPECT_GT(changed_inside, 40 * 16 / 3) << "style " << int(style);
  }
}

TEST(Composite, FullCoverWithColourAndWithImage) {
  auto staged = testing::ingest_same_size(testing::rgba_frame(1920, 1080, checker));
  ASSERT_TRUE(staged);
  CompositeParams params;
  params.full = true;
  params.style = static_cast<std::uint8_t>(CensorStyle::Image);
  params.color = {40, 80, 160};

  auto coloured = draw(*staged, params, true);
  ASSERT_TRUE(coloured && coloured->preview());
  const auto& bgra = coloured->preview()->bgra;
  // Every 97th pixel is sampled. 97 does not divide 1920, so the samples drift across the columns
  // from row to row.
  for (std::size_t i = 0; i < bgra.size(); i += 4 * 97) {
    ASSERT_EQ(bgra[i], 160);
    ASSERT_EQ(bgra[i + 1], 80);
    ASSERT_EQ(bgra[i + 2], 40);
  }

  OverlayImage green{100, 50, {}};
  for (int i = 0; i < 100 * 50; ++i) green.rgba.insert(green.rgba.end(), {0, 255, 0, 255});
  ASSERT_TRUE(compositor().set_overlay_image(green).has_value());
  auto imaged = draw(*staged, params, true);
  // Cleared before the result is checked, so that a failing ASSERT below cannot leave the image
  // set for other tests.
  ASSERT_TRUE(compositor().set_overlay_image(std::nullopt).has_value());
  ASSERT_TRUE(imaged && imaged->preview());
  // 100 x 50 scaled by min(19.2, 21.6) x 0.8: 1536 x 768, centred at (192, 156).
  auto green_at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &imaged->preview()->bgra[(y * 1920 + x) * 4];
    return p[1] == 255 && p[0] == 0 && p[2] == 0;
  };
  auto colour_at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &imaged->preview()->bgra[(y * 1920 + x) * 4];
    return p[0] == 160 && p[1] == 80 && p[2] == 40;
  };
  // Two opposite corners of the image and the frame's centre: 192 + 1536 - 1 = 1727 and 156 + 768
  // - 1 = 923.
  EXPECT_TRUE(green_at(192, 156) && green_at(1727, 923) && green_at(960, 540));
  // One pixel beyond each of the four sides the colour shows again.
  EXPECT_TRUE(colour_at(191, 540) && colour_at(1728, 540) && colour_at(960, 155) && colour_at(960, 924));
}

TEST(Composite, ImageStyleDrawsOverlappingRectanglesAsOne) {
  auto staged = testing::ingest_same_size(testing::rgba_frame(128, 64, checker));
  ASSERT_TRUE(staged);
  // White and black pixels in a checkerboard, so the result shows which box the image was fitted
  // to.
  OverlayImage dot{2, 2, {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}};
  ASSERT_TRUE(compositor().set_overlay_image(dot).has_value());
  CompositeParams params;
  params.style = static_cast<std::uint8_t>(CensorStyle::Image);
  // Pixels 0..64 x 0..32 and 32..96 x 16..48, whose bounding rectangle is 0..96 x 0..48, or 0.75
  // of each side.
  params.rects = {{0.0F, 0.0F, 0.5F, 0.5F}, {0.25F, 0.25F, 0.5F, 0.5F}};
  auto two = draw(*staged, params);
  params.rects = {{0.0F, 0.0F, 0.75F, 0.75F}};
  auto bounding = draw(*staged, params);
  params.rects = {{0.0F, 0.0F, 0.5F, 0.5F}};
  auto first_alone = draw(*staged, params);
  ASSERT_TRUE(compositor().set_overlay_image(std::nullopt).has_value());
  ASSERT_TRUE(two && bounding && first_alone);
  EXPECT_TRUE(std::ranges::equal(two->data(), bounding->data()));
  // Had the second rectangle been dropped, these two would be equal.
  EXPECT_FALSE(std::ranges::equal(two->data(), first_alone->data()));
}

TEST(Composite, OverlayImageNeedsMatchingBytes) {
  // 2 x 2 pixels need 16 bytes, so 15 is one short. An image of no size is refused even though its
  // empty byte list matches.
  EXPECT_FALSE(compositor().set_overlay_image(OverlayImage{2, 2, std::vector<std::uint8_t>(15)}).has_value());
  EXPECT_FALSE(compositor().set_overlay_image(OverlayImage{0, 0, {}}).has_value());
}

// The mask of a rounded, feathered rectangle, as the kernel computes it.
double rect_mask(double px, double py, double ox, double oy, double sw, double sh) {
  const double cx = ox + sw / 2, cy = oy + sh / 2;
  const double m = std::min(sw, sh);
  const double radius = 0.25 * m;
  const double feather = std::max(0.08 * m, 2.0);
  // Measured from the rectangle shrunk by the radius, so that dist is negative inside the rounded
  // outline and 0 on it. Halfway up the left side of the 100 x 50 case the first pixel has dist =
  // 12 - 12.5 = -0.5, t = 3.5 / 4 = 0.875 and a mask of about 0.043, a luma of 11.
  const double qx = std::abs(px - cx) - (sw / 2 - radius);
  const double qy = std::abs(py - cy) - (sh / 2 - radius);
  const double dist = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
  const double t = std::clamp((dist + feather) / feather, 0.0, 1.0);
  return 1.0 - t * t * (3 - 2 * t);
}

TEST(Composite, RoundedFeatheredMask) {
  struct Case {
    std::uint32_t x, y, w, h;  // the rectangle in pixels of a 200 x 100 frame
    std::uint32_t feather;
    std::uint32_t corner;  // a pixel this far in from the corner lies outside the rounded corner
  };
  // The feather is 0.08 * 50 = 4 for the first, and for the second 0.08 * 10 = 0.8, raised to the
  // minimum of 2.
  const Case cases[] = {{50, 25, 100, 50, 4, 3}, {90, 45, 20, 10, 2, 0}};
  auto staged = testing::ingest_same_size(testing::rgba_frame(200, 100, black));
  ASSERT_TRUE(staged);
  for (const Case& c : cases) {
    CompositeParams params;
    params.style = static_cast<std::uint8_t>(CensorStyle::Color);
    params.color = {255, 255, 255};
    params.rects = {{c.x / 200.0F, c.y / 100.0F, c.w / 200.0F, c.h / 100.0F}};
    auto out = draw(*staged, params);
    ASSERT_TRUE(out);
    for (std::uint32_t y = 0; y < 100; ++y) {
      for (std::uint32_t x = 0; x < 200; ++x) {
        // White over black makes the luma the mask times 255. The + 0.5 takes the mask at the
        // pixel's centre.
        const double want = 255 * rect_mask(x + 0.5, y + 0.5, c.x, c.y, c.w, c.h);
        ASSERT_NEAR(luma_at(*out, x, y), want, 1.01) << c.w << "x" << c.h << " at " << x << "," << y;
      }
    }
    const std::uint32_t mid = c.y + c.h / 2;
    EXPECT_EQ(luma_at(*out, c.x - 1, mid), 0);                    // outside
    EXPECT_LT(luma_at(*out, c.x, mid), 45);                       // half a pixel inside the outline
    EXPECT_EQ(luma_at(*out, c.x + c.feather, mid), 255);          // from the feather inwards
    EXPECT_LT(luma_at(*out, c.x + c.feather - 1, mid), 255);
    // In the first case the pixel three in from the corner has qx = qy = 9, so hypot gives 12.73,
    // beyond the radius of 12.5.
    EXPECT_EQ(luma_at(*out, c.x + c.corner, c.y + c.corner), 0);
  }
}

// All 64 rectangles are drawn, also those past the first 32 and those in other workgroups.
TEST(Composite, SixtyFourRectanglesAreAllDrawn) {
  auto staged = testing::ingest_same_size(testing::rgba_frame(256, 128, black));
  ASSERT_TRUE(staged);
  CompositeParams params;
  params.style = static_cast<std::uint8_t>(CensorStyle::Color);
  params.color = {255, 255, 255};
  // NOLINTNEXTLINE(bugprone-integer-division): i / 8 is the row of an 8-column grid
  for (int i = 0; i < 64; ++i) params.rects.push_back({(i % 8) / 8.0F, (i / 8) / 8.0F, 1 / 16.0F, 1 / 16.0F});
  auto out = draw(*staged, params);
  ASSERT_TRUE(out);
  for (int i = 0; i < 64; ++i) {
    // Rectangles are 16 x 8 pixels on a 32 x 16 grid, so (8, 4) is the middle of each and (24, 12)
    // lies in the gap beyond its lower right corner.
    const std::uint32_t x = (i % 8) * 32, y = (i / 8) * 16;
    EXPECT_EQ(luma_at(*out, x + 8, y + 4), 255) << "rectangle " << i;
    EXPECT_EQ(luma_at(*out, x + 24, y + 12), 0) << "beside rectangle " << i;
  }
}

TEST(Composite, OutputSizeMustDivideIntoBlocks) {
  // 1366 leaves 2 when divided by 4. Ingesting at that size succeeds; it is the composite that
  // refuses it.
  auto ingested = compositor().ingest(testing::rgba_frame(8, 8, black), 1366, 768, std::nullopt);
  ASSERT_TRUE(ingested.has_value());
  auto out = compositor().composite(*ingested->frame, CompositeParams{});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "Ausgabegröße muss durch 4×2 teilbar sein");
}

}  // namespace
}  // namespace veilcaster::media::gpu
