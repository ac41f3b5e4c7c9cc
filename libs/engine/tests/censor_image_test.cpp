#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "censor_image.hpp"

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

}  // namespace
}  // namespace veilcaster::engine
