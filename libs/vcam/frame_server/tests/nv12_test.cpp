/*
 * Checks the NV12 black fill and the nearest-neighbour scaler on pictures small enough to work out
 * by hand. The scaling tests build a source whose bytes encode their own position, so an expected
 * list shows directly which sample was taken. Spare or prefilled bytes reveal writes past the
 * picture and writes made despite a refusal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "veilcaster/camera/nv12.hpp"

namespace veilcaster::camera {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture whose every byte tells where it came from: Y = 10 * row + column, chroma bytes
// 100 + 10 * row + byte index (U at even, V at odd indexes).
Bytes numbered_picture(std::uint32_t w, std::uint32_t h) {
  // Values stay distinct only for small pictures: a width above 10 repeats luma values between
  // rows, and large sums wrap at 256.
  Bytes p(nv12_size(w, h));
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) p[y * w + x] = static_cast<std::uint8_t>(10 * y + x);
  // Chroma starts after w * h luma bytes and has half as many rows, each still w bytes long
  // because U and V alternate.
  for (std::uint32_t i = 0; i < h / 2; ++i)
    for (std::uint32_t b = 0; b < w; ++b) p[w * h + i * w + b] = static_cast<std::uint8_t>(100 + 10 * i + b);
  return p;
}

TEST(Nv12Black, FillsLumaWithZeroAndChromaWith128) {
  // A 4 × 2 picture takes 8 luma and 4 chroma bytes; the two extra bytes must keep their 7.
  Bytes picture(nv12_size(4, 2) + 2, 7);
  fill_black_nv12(picture, 4, 2);
  EXPECT_EQ(picture, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 128, 128, 128, 128, 7, 7}));
}

TEST(Nv12Scale, SameSizeIsCopiedExactly) {
  const Bytes source = numbered_picture(6, 4);
  // Longer than the picture, so the last byte shows whether the copy stops in time; the comparison
  // below therefore covers only the source's length.
  Bytes destination(source.size() + 3, 0xEE);
  ASSERT_TRUE(scale_nv12_nearest(source, 6, 4, destination, 6, 4));
  EXPECT_TRUE(std::equal(source.begin(), source.end(), destination.begin()));
  EXPECT_EQ(destination.back(), 0xEE);
}

TEST(Nv12Scale, DownscaleSamplesNearestRowsColumnsAndChromaPairs) {
  // 4 × 4 into 2 × 2: rows 0 and 2, columns 0 and 2; chroma row 0, pair 0 (bytes 0 and 1).
  const Bytes source = numbered_picture(4, 4);
  Bytes destination(nv12_size(2, 2));
  ASSERT_TRUE(scale_nv12_nearest(source, 4, 4, destination, 2, 2));
  EXPECT_EQ(destination, (Bytes{0, 2, 20, 22, 100, 101}));
}

TEST(Nv12Scale, UpscaleRepeatsSamples) {
  // 2 × 2 into 4 × 4: every source byte twice; the single chroma row feeds both rows.
  const Bytes source = numbered_picture(2, 2);
  Bytes destination(nv12_size(4, 4));
  ASSERT_TRUE(scale_nv12_nearest(source, 2, 2, destination, 4, 4));
  EXPECT_EQ(destination, (Bytes{0,   0,   1,   1,   0,   0,   1,   1,  10, 10, 11, 11, 10, 10, 11, 11,  //
                                100, 101, 100, 101, 100, 101, 100, 101}));
}

TEST(Nv12Scale, UnevenRatioUsesTruncatedSourcePositions) {
  // 6 × 4 into 4 × 2: columns 6x/4 = 0, 1, 3, 4; rows 4y/2 = 0, 2; chroma pairs 6k/4 = 0, 1.
  const Bytes source = numbered_picture(6, 4);
  Bytes destination(nv12_size(4, 2));
  ASSERT_TRUE(scale_nv12_nearest(source, 6, 4, destination, 4, 2));
  EXPECT_EQ(destination, (Bytes{0, 1, 3, 4, 20, 21, 23, 24, 100, 101, 102, 103}));
}

TEST(Nv12Scale, DestinationTooNarrowForChromaGetsLumaOnly) {
  const Bytes source = numbered_picture(4, 4);
  // Four luma bytes and two chroma bytes. A chroma pair needs two columns, so a width of 1 has
  // room for none and 0xEE stays, yet the call still succeeds.
  Bytes destination(nv12_size(1, 4), 0xEE);
  ASSERT_TRUE(scale_nv12_nearest(source, 4, 4, destination, 1, 4));
  EXPECT_EQ(destination, (Bytes{0, 10, 20, 30, 0xEE, 0xEE}));
}

TEST(Nv12Scale, RefusesSourcesItCannotSampleSafely) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::size_t source_bytes, destination_bytes;
  };
  // Buffers fit the stated size except where a short one is the point. Zero width gets 16 bytes,
  // so an empty source cannot be the reason for the refusal.
  const Case cases[] = {
      {"odd width", 5, 4, nv12_size(5, 4), nv12_size(4, 4)},
      {"odd height", 4, 3, nv12_size(4, 3), nv12_size(4, 4)},
      {"height of 1", 4, 1, nv12_size(4, 1), nv12_size(4, 4)},
      {"zero width", 0, 4, 16, nv12_size(4, 4)},
      {"short source", 4, 4, nv12_size(4, 4) - 1, nv12_size(4, 4)},
      {"short destination", 4, 4, nv12_size(4, 4), nv12_size(4, 4) - 1},
  };
  for (const Case& c : cases) {
    const Bytes source(c.source_bytes, 9);
    Bytes destination(c.destination_bytes, 0xEE);
    EXPECT_FALSE(scale_nv12_nearest(source, c.width, c.height, destination, 4, 4)) << c.name;
    // A refusal must leave the destination untouched: PictureSource::update goes on serving the
    // same buffer after a failed scale.
    EXPECT_EQ(destination, Bytes(c.destination_bytes, 0xEE)) << c.name;
  }
}

}  // namespace
}  // namespace veilcaster::camera
