#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <tiffio.h>
#include <webp/encode.h>

#include <iterator>
#include <string>
#include <span>
#include <vector>

#include "censor_image.hpp"
#include "still_image_decode.hpp"

namespace veilcaster::engine {
namespace {

TEST(CensorImage, FitsInto1024SquareKeepingTheAspect) {
  struct Case {
    std::uint32_t w, h, out_w, out_h;
  };
  const Case cases[] = {{512, 256, 1024, 512}, {4000, 1000, 1024, 256}, {1, 1, 1024, 1024}, {3000, 1, 1024, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(censor_image_size(c.w, c.h), (std::pair{c.out_w, c.out_h})) << c.w << "x" << c.h;
  }
}

TEST(CensorImage, ExtensionChoosesTheDecoder) {
  const auto dir = std::filesystem::temp_directory_path() / ("censor-image-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A valid 2 × 1 binary PPM: decodable as .ppm, refused under an unknown or missing extension.
  const std::string ppm = std::string("P6\n2 1\n255\n") + std::string("\xff\x00\x00\x00\x00\xff", 6);
  for (const char* name : {"image.ppm", "image.xyz", "image"}) std::ofstream(dir / name, std::ios::binary) << ppm;

  auto image = load_censor_image(dir / "image.ppm");
  ASSERT_TRUE(image) << image.error().full();
  EXPECT_EQ(image->width, 1024u);
  EXPECT_EQ(image->height, 512u);
  EXPECT_EQ(image->rgba[0], 255);    // left half red
  EXPECT_EQ(image->rgba[3], 255);    // opaque
  EXPECT_EQ(image->rgba[4 * 1023 + 2], 255);  // right edge blue
  EXPECT_FALSE(load_censor_image(dir / "image.xyz"));
  EXPECT_FALSE(load_censor_image(dir / "image"));
  EXPECT_FALSE(load_censor_image(dir / "missing.png"));
  std::filesystem::remove_all(dir);
}

// A 2 × 1 picture, red then half-transparent blue, in the given format.
void write_two_pixels(const std::filesystem::path& path, std::string_view format) {
  const unsigned char rgba[] = {255, 0, 0, 255, 0, 0, 255, 128};
  if (format == "webp") {
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(rgba, 2, 1, 8, &encoded);
    ASSERT_GT(size, 0u);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded), static_cast<std::streamsize>(size));
    WebPFree(encoded);
    return;
  }
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2u);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  ASSERT_EQ(TIFFWriteScanline(tiff, const_cast<unsigned char*>(rgba), 0, 0), 1);
  TIFFClose(tiff);
}

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(CensorImage, WebPAndTiffPicturesDecodeAndBrokenOnesAreRefused) {
  const auto dir = std::filesystem::temp_directory_path() / ("censor-webp-tiff-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* name : {"logo.webp", "scan.tiff", "SCAN.TIF"}) {
    SCOPED_TRACE(name);
    const auto path = dir / name;
    write_two_pixels(path, censor_image_extension(path) == "webp" ? "webp" : "tiff");
    // The decoder's own pixels: exact, colours unmultiplied as the other decoders give them,
    // whatever the file stores.
    const std::string whole = bytes_of(path);
    const auto decoded = decode_still_image(
        std::span(reinterpret_cast<const unsigned char*>(whole.data()), whole.size()), censor_image_extension(path));
    ASSERT_TRUE(decoded) << decoded.error().full();
    ASSERT_EQ(decoded->width, 2);
    ASSERT_EQ(decoded->height, 1);
    EXPECT_EQ(std::vector<int>(decoded->rgba.get(), decoded->rgba.get() + 8),
              (std::vector<int>{255, 0, 0, 255, 0, 0, 255, 128}));
    // And through the loader, fitted like every censor picture.
    const auto image = load_censor_image(path);
    ASSERT_TRUE(image) << image.error().full();
    EXPECT_EQ(image->width, 1024u);
    EXPECT_EQ(image->height, 512u);

    // Cut short, the picture is refused with a reason; nothing is written to standard error.
    const auto cut = dir / ("cut-" + std::string(name));
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
    testing::internal::CaptureStderr();
    const auto refused = load_censor_image(cut);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().full().empty());
  }

  // A TIFF that claims 60000 × 60000 pixels is refused before anything is allocated for them.
  TIFF* tiff = TIFFOpen((dir / "huge.tif").c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 60000u);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 60000u);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 60000u);
  const unsigned char row[1] = {0};
  TIFFWriteRawStrip(tiff, 0, const_cast<unsigned char*>(row), 1);
  TIFFClose(tiff);
  const auto huge = load_censor_image(dir / "huge.tif");
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().full(), "Bild zu groß");
  std::filesystem::remove_all(dir);
}

// Binary PNM pixels are raw: a file shorter than its header says is refused rather than handed
// out with pixels that were never read, however large it claims to be.
TEST(CensorImage, APnmCutShortIsRefused) {
  const auto pnm = [](std::string header, std::size_t pixel_bytes) {
    for (std::size_t i = 0; i < pixel_bytes; ++i) header.push_back(static_cast<char>(0x40 + i));
    return header;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* extension;
    bool whole;
  };
  const Case cases[] = {
      {"grey 2 x 2", pnm("P5 2 2 255\n", 4), "pgm", true},
      {"comment lines between the numbers", pnm("P5\n# by hand\n2 2\n# range\n255\n", 4), "pgm", true},
      {"16-bit samples", pnm("P5 1 2 65535\n", 4), "pgm", true},
      {"colour 2 x 1", pnm("P6 2 1 255\n", 6), "ppm", true},
      {"grey one byte short", pnm("P5 2 2 255\n", 3), "pgm", false},
      {"16-bit with 8-bit samples", pnm("P5 1 2 65535\n", 2), "pgm", false},
      {"colour one byte short", pnm("P6 2 1 255\n", 5), "ppm", false},
      {"no pixels at all", "P6 2 1 255\n", "pnm", false},
      {"2 x 2,464,464 in 13 bytes", "P5 2 2464464\n", "pgm", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto decoded = decode_still_image(
        std::span(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.extension);
    if (!c.whole) {
      EXPECT_FALSE(decoded);
      if (!decoded) EXPECT_EQ(decoded.error().full(), "Bild unvollständig");
      continue;
    }
    ASSERT_TRUE(decoded) << decoded.error().full();
    // The first pixel is the file's first sample (its high byte for 16-bit ones), opaque.
    EXPECT_EQ(decoded->rgba.get()[0], 0x40);
    EXPECT_EQ(decoded->rgba.get()[3], 255);
  }
}

// A picture far longer than the fitted size along one side: its boxes are averaged before the
// resize, the last box holding what is left, so both ends keep their colours exactly.
TEST(CensorImage, AVeryTallPictureKeepsItsColoursEndToEnd) {
  const auto dir = std::filesystem::temp_directory_path() / ("censor-tall-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  constexpr int kWidth = 3, kHeight = 20011;  // a prime: the last box is short
  std::string ppm = "P6 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 255\n";
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      ppm += y < kHeight / 2 ? std::string("\xff\x00\x00", 3) : std::string("\x00\x00\xff", 3);
  std::ofstream(dir / "tall.ppm", std::ios::binary) << ppm;

  const auto image = load_censor_image(dir / "tall.ppm");
  ASSERT_TRUE(image) << image.error().full();
  ASSERT_EQ(image->width, 1u);
  ASSERT_EQ(image->height, 1024u);
  const auto pixel = [&](std::uint32_t y) {
    const auto* p = &image->rgba[std::size_t{y} * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(500), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(523), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(1023), (std::vector<int>{0, 0, 255, 255}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace veilcaster::engine
