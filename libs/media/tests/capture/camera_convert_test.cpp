#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <array>
#include <vector>

#include "veilcaster/media/camera_frame.hpp"

namespace veilcaster::media {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgba = std::array<std::uint8_t, 4>;

Rgba at(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * p.width + x) * 4;
  return {p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]};
}

core::Result<RgbaPicture> convert(std::uint32_t w, std::uint32_t h, CameraPixelFormat format, const Bytes& bytes) {
  return convert_camera_frame(CameraFrame{w, h, format, bytes});
}

// An RGB picture encoded as a baseline JPEG at full chroma resolution and top quality.
Bytes encode_jpeg(int w, int h, const Bytes& rgb) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(handle, rgb.data(), w, 0, h, TJPF_RGB, &out, &size, TJSAMP_444, 100, 0), 0);
  Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return jpeg;
}

TEST(CameraConvert, YuvUsesStudioRangeAndTruncates) {
  struct Case {
    std::uint8_t y, u, v;
    Rgba expected;
  };
  const Case cases[] = {
      {16, 128, 128, {0, 0, 0, 255}},        {235, 128, 128, {254, 254, 254, 255}},  // 219 × 1.164 = 254.916
      {0, 128, 128, {0, 0, 0, 255}},          // below black clamps to 0
      {255, 128, 128, {255, 255, 255, 255}},  // clamps to 255
      {81, 90, 240, {254, 0, 0, 255}},        // studio-range red
  };
  for (const Case& c : cases) {
    const auto yuyv = convert(2, 1, CameraPixelFormat::Yuyv, {c.y, c.u, c.y, c.v});
    ASSERT_TRUE(yuyv);
    EXPECT_EQ(at(*yuyv, 0, 0), c.expected) << int(c.y) << " " << int(c.u) << " " << int(c.v);
    EXPECT_EQ(at(*yuyv, 1, 0), c.expected);
    const auto nv12 = convert(2, 2, CameraPixelFormat::Nv12, {c.y, c.y, c.y, c.y, c.u, c.v});
    ASSERT_TRUE(nv12);
    EXPECT_EQ(at(*nv12, 1, 1), c.expected);
  }
}

TEST(CameraConvert, YuyvNeedsTwoBytesPerPixel) {
  EXPECT_EQ(convert(640, 480, CameraPixelFormat::Yuyv, Bytes(614'399, 128)).error().message(), "YUYV zu kurz");
  const auto full = convert(640, 480, CameraPixelFormat::Yuyv, Bytes(614'400, 128));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->rgba.size(), 640u * 480 * 4);

  // An odd pixel count leaves the last pixel white; Y0 and Y1 go to their own pixels.
  const auto odd = convert(3, 1, CameraPixelFormat::Yuyv, {16, 128, 235, 128, 99, 99});
  ASSERT_TRUE(odd);
  EXPECT_EQ(at(*odd, 0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(at(*odd, 1, 0), (Rgba{254, 254, 254, 255}));
  EXPECT_EQ(at(*odd, 2, 0), (Rgba{255, 255, 255, 255}));
}

TEST(CameraConvert, Nv12OfOddSizeNeverReadsPastItsBuffer) {
  // 2 × 3: the last row's chroma pair lies at bytes 8 and 9, past N × 3 / 2 = 9 bytes.
  EXPECT_EQ(convert(2, 3, CameraPixelFormat::Nv12, Bytes(9, 128)).error().message(), "NV12 zu kurz");
  EXPECT_TRUE(convert(2, 3, CameraPixelFormat::Nv12, Bytes(10, 128)));
  // 3 × 2: column 2 reads the pair at N + 2 and N + 3, one past N × 3 / 2.
  EXPECT_EQ(convert(3, 2, CameraPixelFormat::Nv12, Bytes(9, 128)).error().message(), "NV12 zu kurz");
  EXPECT_TRUE(convert(3, 2, CameraPixelFormat::Nv12, Bytes(10, 128)));
  EXPECT_EQ(convert(4, 4, CameraPixelFormat::Nv12, Bytes(23, 128)).error().message(), "NV12 zu kurz");
  EXPECT_TRUE(convert(4, 4, CameraPixelFormat::Nv12, Bytes(24, 128)));
  EXPECT_TRUE(convert(0, 0, CameraPixelFormat::Nv12, Bytes{}));

  // Each 2 × 2 block takes its own chroma pair: 4 × 2 with a red and a blue block.
  const auto blocks = convert(4, 2, CameraPixelFormat::Nv12, {81, 81, 41, 41, 81, 81, 41, 41, 90, 240, 240, 110});
  ASSERT_TRUE(blocks);
  EXPECT_GT(at(*blocks, 1, 1)[0], 200);
  EXPECT_LT(at(*blocks, 1, 1)[2], 30);
  EXPECT_GT(at(*blocks, 2, 0)[2], 200);
  EXPECT_LT(at(*blocks, 2, 0)[0], 30);
}

TEST(CameraConvert, PackedFormatsFillWhatTheBufferHoldsAndLeaveTheRestWhite) {
  struct Case {
    CameraPixelFormat format;
    Bytes bytes;
    Rgba first;
    std::uint32_t written;  // of the 3 × 1 picture
  };
  const Case cases[] = {
      {CameraPixelFormat::Gray, {7, 9}, {7, 7, 7, 255}, 2},
      {CameraPixelFormat::RawRgb, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 255}, 2},  // a partial pixel is not used
      {CameraPixelFormat::RawBgr, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {3, 2, 1, 255}, 3},
      {CameraPixelFormat::Gray, {}, {255, 255, 255, 255}, 0},
  };
  for (const Case& c : cases) {
    const auto picture = convert(3, 1, c.format, c.bytes);
    ASSERT_TRUE(picture);
    EXPECT_EQ(at(*picture, 0, 0), c.first);
    for (std::uint32_t x = c.written; x < 3; ++x) EXPECT_EQ(at(*picture, x, 0), (Rgba{255, 255, 255, 255}));
  }
}

TEST(CameraConvert, MjpegComesAtThePicturesOwnSize) {
  // The camera reports one size and sends pictures of another, smaller or larger: the JPEG's
  // own size wins, up to the largest side a camera picture may have.
  struct Case {
    std::uint32_t camera_w, camera_h;
    int jpeg_w, jpeg_h;
  };
  const Case cases[] = {{640, 480, 5, 3}, {8, 8, 64, 32}, {640, 480, 1280, 16}, {16, 16, int{kMaxCameraSide}, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.jpeg_w << "x" << c.jpeg_h << " from a camera of " << c.camera_w << "x"
                                      << c.camera_h);
    Bytes rgb(std::size_t(c.jpeg_w) * c.jpeg_h * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 40, rgb[i + 2] = 90;
    const auto picture = convert(c.camera_w, c.camera_h, CameraPixelFormat::Mjpeg,
                                 encode_jpeg(c.jpeg_w, c.jpeg_h, rgb));
    ASSERT_TRUE(picture) << picture.error().full();
    EXPECT_EQ(picture->width, std::uint32_t(c.jpeg_w));
    EXPECT_EQ(picture->height, std::uint32_t(c.jpeg_h));
    ASSERT_EQ(picture->rgba.size(), std::size_t(c.jpeg_w) * c.jpeg_h * 4);
    const Rgba pixel = at(*picture, c.jpeg_w - 1, c.jpeg_h - 1);
    EXPECT_NEAR(pixel[0], 200, 3);
    EXPECT_NEAR(pixel[1], 40, 3);
    EXPECT_NEAR(pixel[2], 90, 3);
    EXPECT_EQ(pixel[3], 255);
  }
}

// The JPEG's start-of-frame size fields rewritten: a few bytes that claim any picture size.
Bytes with_claimed_size(Bytes jpeg, std::uint16_t w, std::uint16_t h) {
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<std::uint8_t>(h >> 8), jpeg[i + 6] = static_cast<std::uint8_t>(h);
      jpeg[i + 7] = static_cast<std::uint8_t>(w >> 8), jpeg[i + 8] = static_cast<std::uint8_t>(w);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no start-of-frame marker";
  return jpeg;
}

TEST(CameraConvert, SizesFromOutsideAreBoundedBeforeAnyBufferIsMade) {
  const Bytes jpeg = encode_jpeg(16, 16, Bytes(16 * 16 * 3, 90));
  // A header that claims 65500 × 65500 asked for 17 GB, whatever few bytes followed it.
  const Bytes huge = with_claimed_size(jpeg, 65500, 65500);
  struct Case {
    const char* what;
    std::uint32_t w, h;
    CameraPixelFormat format;
    Bytes bytes;
    const char* error;
  };
  const Case cases[] = {
      {"a JPEG header far beyond the bound", 640, 480, CameraPixelFormat::Mjpeg, huge,
       "MJPEG: Bild 65500x65500 zu groß"},
      {"a JPEG header one wider than the bound", 640, 480, CameraPixelFormat::Mjpeg, with_claimed_size(jpeg, 8193, 16),
       "MJPEG: Bild 8193x16 zu groß"},
      {"a real JPEG one taller than the bound", 16, 16, CameraPixelFormat::Mjpeg,
       encode_jpeg(8, 8193, Bytes(8 * 8193 * 3, 90)), "MJPEG: Bild 8x8193 zu groß"},
      {"a driver size whose RGBA bytes wrap to 0",
       1u << 31,
       1u << 31,
       CameraPixelFormat::Gray,
       {1, 2, 3},
       "Kamerabild zu groß: 2147483648x2147483648"},
      {"a driver width beyond the bound", 8193, 1, CameraPixelFormat::RawRgb, {1, 2, 3}, "Kamerabild zu groß: 8193x1"},
      {"a driver height beyond the bound", 2, 8193, CameraPixelFormat::Yuyv, Bytes(4 * 8193, 0),
       "Kamerabild zu groß: 2x8193"},
  };
  for (const Case& c : cases) {
    const auto picture = convert(c.w, c.h, c.format, c.bytes);
    ASSERT_FALSE(picture) << c.what;
    EXPECT_EQ(picture.error().message(), c.error) << c.what;
  }
  // At the bound itself the sizes still convert, and a JPEG of exactly the camera's size decodes.
  const auto widest = convert(kMaxCameraSide, 1, CameraPixelFormat::Gray, {7});
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->rgba.size(), std::size_t{kMaxCameraSide} * 4);
  EXPECT_TRUE(convert(16, 16, CameraPixelFormat::Mjpeg, jpeg));
}

TEST(CameraConvert, BrokenMjpegIsAnErrorNotAnExit) {
  Bytes rgb(16 * 16 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = static_cast<std::uint8_t>(i * 37 % 251);  // busy, so it is large
  const Bytes jpeg = encode_jpeg(16, 16, rgb);
  // Tables only: a stream that ends after its start marker and a table segment.
  const Bytes tables_only = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                             0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                             0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                             0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                             0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF, 0xD9};
  EXPECT_EQ(convert(16, 16, CameraPixelFormat::Mjpeg, tables_only).error().message(), "MJPEG ohne Header");

  const Bytes not_jpeg = {'h', 'e', 'l', 'l', 'o'};
  const auto garbage = convert(16, 16, CameraPixelFormat::Mjpeg, not_jpeg);
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().message().starts_with("MJPEG: ")) << garbage.error().full();
  EXPECT_GT(garbage.error().message().size(), 7u);

  const auto empty = convert(16, 16, CameraPixelFormat::Mjpeg, {});
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().message().starts_with("MJPEG: "));

  // A cut-off picture still decodes (the missing part is filled by the decoder), at its size.
  const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 4));
  const auto partial = convert(16, 16, CameraPixelFormat::Mjpeg, cut);
  ASSERT_TRUE(partial) << partial.error().full();
  EXPECT_EQ(partial->width, 16u);
}

}  // namespace
}  // namespace veilcaster::media
