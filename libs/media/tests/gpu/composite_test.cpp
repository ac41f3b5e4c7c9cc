#include <gtest/gtest.h>

#include "gpu_fixture.hpp"

namespace veilcaster::media::gpu {
namespace {

using testing::compositor;
using testing::Rgb;

Rgb gradient(std::uint32_t x, std::uint32_t y) {
  return {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 8), static_cast<std::uint8_t>(255 - x * 3)};
}

TEST(Composite, PlainFrameIsTheStagedFrameInNv12) {
  auto staged = testing::ingest_same_size(testing::rgba_frame(64, 32, gradient));
  ASSERT_TRUE(staged);
  auto out = compositor().composite(*staged, CompositeParams{});
  ASSERT_TRUE(out.has_value()) << fmt::format("{:#}", out.error());
  const auto pixels = testing::staged_pixels(*staged);
  const auto want = testing::reference_nv12(64, 32, testing::pixels_of(pixels, 64));
  ASSERT_EQ((*out)->data().size(), want.size());
  EXPECT_EQ(testing::differences((*out)->data(), want, 0), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace veilcaster::media::gpu
