/*
 * Checks that a frame is only built from a buffer of exactly the size its format and dimensions
 * need, and that it then keeps bytes and preview as given. A table of sizes goes through one
 * builder that picks the factory by format, and a refused size must carry that format's own
 * message. The size calculation is also tested directly with products beyond 32 and 64 bits.
 */
#include "veilcaster/media/frame.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veilcaster::media {
namespace {

struct SizeCase {
  PixelFormat format;
  std::uint32_t width;
  std::uint32_t height;
  std::size_t bytes;
  bool accepted;
};

core::Result<FramePtr> build(const SizeCase& c) {
  // The buffer has the case's byte count and not the one the dimensions call for, so the huge
  // sizes below need no memory.
  std::vector<std::uint8_t> data(c.bytes, 7);
  switch (c.format) {
    case PixelFormat::Rgba: return Frame::rgba(c.width, c.height, std::move(data));
    case PixelFormat::Bgra: return Frame::bgra(c.width, c.height, std::move(data));
    case PixelFormat::Nv12: return Frame::nv12(c.width, c.height, std::move(data));
  }
  // Reached only if the format holds a value outside the enumeration.
  return core::fail("unreachable");
}

std::string expected_error(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgba: return "RGBA-Größe passt nicht";
    case PixelFormat::Bgra: return "BGRA-Größe passt nicht";
    case PixelFormat::Nv12: return "NV12-Größe passt nicht";
  }
  return {};
}

TEST(Frame, SizeCheckAcceptsOnlyTheExactByteCount) {
  // RGBA and BGRA take 4 bytes per pixel, so 3 x 2 needs 24. NV12 takes 3 bytes for 2 pixels, so
  // 1920 x 1080 needs 3,110,400. A zero dimension is valid, but only with an empty buffer.
  const SizeCase cases[] = {
      {PixelFormat::Nv12, 2, 2, 5, false},
      {PixelFormat::Nv12, 2, 2, 6, true},
      {PixelFormat::Nv12, 2, 2, 7, false},
      {PixelFormat::Nv12, 3, 3, 13, true},  // 27 / 2, rounded down
      {PixelFormat::Nv12, 1920, 1080, 3'110'400, true},
      {PixelFormat::Rgba, 1, 1, 3, false},
      {PixelFormat::Rgba, 1, 1, 4, true},
      {PixelFormat::Rgba, 1, 1, 5, false},
      {PixelFormat::Bgra, 3, 2, 24, true},
      {PixelFormat::Bgra, 3, 2, 23, false},
      {PixelFormat::Rgba, 0, 0, 0, true},
      {PixelFormat::Rgba, 0, 5, 0, true},
      {PixelFormat::Rgba, 0, 5, 4, false},
      {PixelFormat::Nv12, 0, 0, 0, true},
      // Sizes whose byte count is a multiple of 2^32: a 32-bit product wraps to 0 and would let an
      // empty buffer pass.
      {PixelFormat::Rgba, 32768, 32768, 0, false},
      {PixelFormat::Bgra, 65536, 16384, 0, false},
      {PixelFormat::Nv12, 65536, 65536, 0, false},
      {PixelFormat::Rgba, 0xFFFF'FFFF, 0xFFFF'FFFF, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.format) << ", " << c.width << "x" << c.height << ", "
                                    << c.bytes << " bytes");
    const auto frame = build(c);
    // Ends the test on a mismatch, since the branch below relies on the outcome being the expected
    // one.
    ASSERT_EQ(frame.has_value(), c.accepted);
    if (frame) {
      EXPECT_EQ((*frame)->format(), c.format);
      EXPECT_EQ((*frame)->width(), c.width);
      EXPECT_EQ((*frame)->height(), c.height);
      EXPECT_EQ((*frame)->data().size(), c.bytes);
      EXPECT_FALSE((*frame)->preview().has_value());
    } else {
      EXPECT_EQ(frame.error().full(), expected_error(c.format));
    }
  }
}

TEST(Frame, RequiredBytesDoesNotWrap) {
  // 32768 * 32768 is 2^30, times 4 gives 2^32, the first value that 32 bits can't hold.
  EXPECT_EQ(Frame::required_bytes(PixelFormat::Rgba, 32768, 32768), std::uint64_t{1} << 32);
  // 65536 * 65536 is 2^32, and one and a half times that is 3 * 2^31.
  EXPECT_EQ(Frame::required_bytes(PixelFormat::Nv12, 65536, 65536), std::uint64_t{3} << 31);
  // 4 × (2^32 − 1)^2 does not fit 64 bits at all.
  EXPECT_EQ(Frame::required_bytes(PixelFormat::Bgra, 0xFFFF'FFFF, 0xFFFF'FFFF), std::nullopt);
}

TEST(Frame, Nv12KeepsItsPreviewAndTheBytesUnchanged) {
  PreviewImage preview{{1, 2, 3, 4}, 1, 1};
  const std::vector<std::uint8_t> bytes{10, 20, 30, 40, 50, 60};
  const auto frame = Frame::nv12(2, 2, bytes, preview);
  ASSERT_TRUE(frame.has_value());
  ASSERT_TRUE((*frame)->preview().has_value());
  EXPECT_EQ(*(*frame)->preview(), preview);
  // The factory was given a const vector, so the original is still there to compare with.
  EXPECT_EQ(std::vector<std::uint8_t>((*frame)->data().begin(), (*frame)->data().end()), bytes);
}

}  // namespace
}  // namespace veilcaster::media
