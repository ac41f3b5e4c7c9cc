/*
 * Encodes synthetic one-byte-per-pixel planes with encode_plane_jpeg, reads them back with
 * decode_delayed_plane, and checks the loss, the frame type and the errors. Both calls return a
 * result that tests false on failure and then carries an error. The decoder is also told how many
 * bytes the caller expects, so an intact JPEG can still be refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "delay/plane_jpeg.hpp"

namespace veilcaster::engine {
namespace {

std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> plane(std::size_t{width} * height);
  // Integer division keeps the sum between 20 and 20 + 179 + 49 = 248, so the cast to a byte does
  // not wrap.
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      plane[std::size_t{y} * width + x] = static_cast<std::uint8_t>(20 + x * 180 / width + y * 50 / height);
  return plane;
}

bool has_marker(const std::vector<std::uint8_t>& jpeg, std::uint8_t marker) {
  // Entropy-coded data cannot match by chance, since JPEG puts a 0 after each 0xFF byte there.
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return true;
  return false;
}

TEST(PlaneJpeg, RoundTripKeepsSizeAndPicture) {
  // Odd sizes too: chroma planes of odd frames are not multiples of the block size.
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{64, 36}, {33, 17}, {1, 1}, {1920, 8}}) {
    const auto plane = gradient(w, h);
    auto jpeg = encode_plane_jpeg(plane, w, h);
    ASSERT_TRUE(jpeg) << w << "x" << h << ": " << jpeg.error().full();
    EXPECT_TRUE(has_marker(*jpeg, 0xC0)) << "baseline frame header";
    EXPECT_FALSE(has_marker(*jpeg, 0xC2)) << "no progressive scans";
    EXPECT_FALSE(has_marker(*jpeg, 0xDD)) << "no restart markers";
    auto back = decode_delayed_plane(*jpeg, plane.size());
    ASSERT_TRUE(back) << back.error().full();
    ASSERT_EQ(back->size(), plane.size());
    int worst = 0;
    for (std::size_t i = 0; i < plane.size(); ++i) worst = std::max(worst, std::abs(int{(*back)[i]} - int{plane[i]}));
    EXPECT_LE(worst, 12) << w << "x" << h;
  }
}

TEST(PlaneJpeg, EncodeFailuresCarryTheirContext) {
  const std::vector<std::uint8_t> plane(100, 7);
  struct Case {
    std::uint32_t width, height;
  } cases[] = {{0, 10}, {10, 0}, {11, 10}, {70000, 1}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> data = plane;
    // The buffer grows to 70000 bytes so that this case fails on its width, beyond JPEG's 16-bit
    // limit of 65535, and not on a size mismatch like 11 x 10 = 110 against 100 bytes.
    if (c.width == 70000) data.resize(70000);
    auto jpeg = encode_plane_jpeg(data, c.width, c.height);
    ASSERT_FALSE(jpeg) << c.width << "x" << c.height;
    EXPECT_EQ(jpeg.error().message(), "JPEG kodieren");
    EXPECT_EQ(jpeg.error().chain().size(), 2u);
  }
}

TEST(PlaneJpeg, DecodeRejectsBrokenDataAndTheWrongSize) {
  const auto plane = gradient(32, 16);
  const auto jpeg = encode_plane_jpeg(plane, 32, 16).value();

  // The JPEG is intact with 512 pixels, but 513 are expected; the message lacks the decoder's
  // prefix, which sets this apart from broken data.
  auto size = decode_delayed_plane(jpeg, plane.size() + 1);
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().full(), "JPEG-Größe passt nicht");

  const std::vector<std::uint8_t> garbage(200, 0x11);
  auto not_jpeg = decode_delayed_plane(garbage, plane.size());
  ASSERT_FALSE(not_jpeg);
  EXPECT_TRUE(not_jpeg.error().full().starts_with("JPEG dekodieren: ")) << not_jpeg.error().full();

  // Cut in the middle of its data: the decoder would fill the rest with grey and only warn.
  const std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 2 / 3));
  auto truncated = decode_delayed_plane(cut, plane.size());
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().full().starts_with("JPEG dekodieren: ")) << truncated.error().full();

  auto empty = decode_delayed_plane({}, plane.size());
  EXPECT_FALSE(empty);
}

}  // namespace
}  // namespace veilcaster::engine
