/*
 * Checks detector_input_size, which turns a picture's width and height into the input size for one
 * of three models. A table drives the main test: each row holds a picture and the size expected
 * per model, and both sides of every expected size are multiples of 32. A second test feeds in the
 * output resolutions, and a third feeds in infinite, negative and NaN sizes. The calls do not
 * depend on each other, so rows can stand in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "veilcaster/core/detector_input_size.hpp"
#include "veilcaster/core/settings_names.hpp"

namespace veilcaster::core {
namespace {

struct Case {
  float width;
  float height;
  FrameSize fast;
  FrameSize accurate;
  FrameSize max;
};

// One picture per snapped ratio, then the clamps and the zero heights.
const Case cases[] = {
    {1080, 1920, {352, 640}, {576, 1024}, {736, 1280}},   // 0.5625; Max: 22.5 units round up
    {1200, 1600, {416, 544}, {672, 896}, {832, 1120}},    // 0.75
    {1080, 1080, {480, 480}, {768, 768}, {960, 960}},     // 1.0
    {1600, 1200, {544, 416}, {896, 672}, {1120, 832}},    // 1.333
    {1920, 1080, {640, 352}, {1024, 576}, {1280, 704}},   // 1.778
    {2560, 1080, {736, 320}, {1184, 512}, {1472, 640}},   // 2.333
    {3240, 1080, {832, 288}, {1344, 448}, {1664, 544}},   // 3.0
    {5120, 1440, {960, 256}, {1536, 384}, {1920, 480}},   // 4.0
    {7680, 1080, {1120, 192}, {1792, 320}, {2240, 416}},  // 5.5
    {1920, 1200, {640, 352}, {1024, 576}, {1280, 704}},   // 16:10 snaps to 1.778
    {1440, 3440, {352, 640}, {576, 1024}, {736, 1280}},   // below 0.5625: clamped
    {10000, 100, {1120, 192}, {1792, 320}, {2240, 416}},  // above 5.5: clamped
    {0, 0, {352, 640}, {576, 1024}, {736, 1280}},         // height 0 counts as 1
    {1, 0, {480, 480}, {768, 768}, {960, 960}},
};

// The zero-height rows show that the height is replaced before dividing: 0 x 0 becomes 0 / 1 = 0
// and clamps to the 0.5625 size, while 1 x 0 becomes 1 / 1 = 1.0 and gives the square sizes.
TEST(DetectorInputSize, TableOfPictures) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(detector_input_size(Model::Fast, c.width, c.height), c.fast);
    EXPECT_EQ(detector_input_size(Model::Accurate, c.width, c.height), c.accurate);
    EXPECT_EQ(detector_input_size(Model::Max, c.width, c.height), c.max);
  }
}

TEST(DetectorInputSize, EveryOutputResolutionGivesTheSixteenByNineSize) {
  for (Resolution resolution : all_variants<Resolution>()) {
    const FrameSize out = output_size(resolution);
    const auto w = static_cast<float>(out.width), h = static_cast<float>(out.height);
    EXPECT_EQ(detector_input_size(Model::Fast, w, h), (FrameSize{640, 352}));
    EXPECT_EQ(detector_input_size(Model::Accurate, w, h), (FrameSize{1024, 576}));
    EXPECT_EQ(detector_input_size(Model::Max, w, h), (FrameSize{1280, 704}));
  }
}

TEST(DetectorInputSize, NonFiniteAndNegativeSizesStayInRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(detector_input_size(Model::Fast, inf, 1080), (FrameSize{1120, 192}));
  // -1920 / 1080 is about -1.78, below the lowest ratio, so it gives the portrait size; its
  // magnitude is not used.
  EXPECT_EQ(detector_input_size(Model::Fast, -1920, 1080), (FrameSize{352, 640}));
  EXPECT_EQ(detector_input_size(Model::Fast, nan, nan), (FrameSize{352, 640}));
}

}  // namespace
}  // namespace veilcaster::core
