// The detector on real sessions of the synthetic marker models: each reports one box around the
// pixels of the marker colour, in input pixels, with fixed class scores.
#include "veilcaster/detect/detector.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "veilcaster/core/log.hpp"

namespace veilcaster::detect {
namespace {

using ::testing::HasSubstr;

const std::filesystem::path models = VEILCASTER_DETECTOR_MODELS;
// Width and height differ, so that swapped axes show up in the results. A full input has 3 * 64 *
// 32 = 6144 values.
constexpr std::int32_t width = 64, height = 32;
const std::vector<std::uint8_t> all_labels{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

struct Rect {
  int x, y, w, h;
};

// A planar RGB picture of the input size, grey, with the marker colour inside `marker`.
std::vector<float> picture(std::optional<Rect> marker) {
  // The three colour planes follow one another, so a pixel's red, green and blue values lie one
  // plane of 2048 values apart.
  const std::size_t plane = std::size_t{width} * height;
  std::vector<float> rgb(3 * plane, 0.5f);
  if (!marker) return rgb;
  // The marker must lie wholly inside the picture, as its coordinates are not checked here.
  for (int y = marker->y; y < marker->y + marker->h; ++y) {
    for (int x = marker->x; x < marker->x + marker->w; ++x) {
      const std::size_t at = std::size_t(y) * width + x;
      rgb[at] = 1.0f;
      rgb[plane + at] = 0.0f;
      rgb[2 * plane + at] = 1.0f;
    }
  }
  return rgb;
}

// Input pixels to fractions of the picture.
constexpr DetectorMapping to_fractions{1.0f / width, 1.0f / height, 0, 0};

// For tests that need just a working detector: a failed load is reported with its full error text.
// The model number 1 plays no part in them.
Detector load(const std::string& folder) {
  auto detector = Detector::load(1, width, height, models / folder / "640m.onnx");
  EXPECT_TRUE(detector) << detector.error().full();
  return std::move(detector).value();
}

TEST(Detector, LoadsAndFindsTheMarkerWhereThePictureHoldsIt) {
  // Set up before the load, so that it catches the message the load writes.
  core::CapturedLog log;
  const auto path = models / "marker" / "640m.onnx";
  auto loaded = Detector::load(2, width, height, path);
  ASSERT_TRUE(loaded) << loaded.error().full();
  auto& detector = *loaded;
  EXPECT_EQ(detector.input_name(), "images");
  EXPECT_EQ(detector.model(), 2);
  EXPECT_EQ(log.count(core::LogLevel::Info, "NSFW-Modell geladen: " + path.string() + " (images)"), 1u);

  // Tracing is on for this one detection and reset before the assertions, because a failing ASSERT
  // leaves the test at once and would otherwise leave it on for later tests.
  core::set_log_filter(core::LogFilter::parse("veilcaster_detect=trace"));
  const auto found = detector.detect(picture(Rect{8, 4, 8, 16}), 0.5f, all_labels, to_fractions);
  core::set_log_filter(core::LogFilter());
  ASSERT_TRUE(found) << found.error().full();
  // The marker's 8, 4, 8, 16 pixels become 8/64, 4/32, 8/64 and 16/32. These fractions are exact
  // in binary, so the box can be compared without a tolerance.
  EXPECT_THAT(found->boxes, ::testing::ElementsAre(DetectionBox{0.9f, 0.125f, 0.125f, 0.125f, 0.5f, 3}));
  EXPECT_GT(found->inference.count(), 0);
  // Four box rows plus 18 class rows make 22, for a single candidate.
  EXPECT_EQ(log.count(core::LogLevel::Trace, "Modell-Ausgabe [1, 22, 1]"), 1u);

  const auto clean = detector.detect(picture(std::nullopt), 0.5f, all_labels, to_fractions);
  ASSERT_TRUE(clean) << clean.error().full();
  EXPECT_TRUE(clean->boxes.empty());

  // The same picture as before, but the marker's label 3 is not among the enabled ones.
  const auto disabled = detector.detect(picture(Rect{8, 4, 8, 16}), 0.5f, std::vector<std::uint8_t>{2, 4},
                                        to_fractions);
  ASSERT_TRUE(disabled);
  EXPECT_TRUE(disabled->boxes.empty());
}

TEST(Detector, AClassBeyondTheKnownOnesWinsAndDropsTheCandidate) {
  auto detector = load("many-classes");
  const auto result = detector.detect(picture(Rect{0, 0, 4, 4}), 0.5f, all_labels, to_fractions);
  ASSERT_TRUE(result) << result.error().full();
  // Dropping the candidate is a normal outcome: the call succeeds with no boxes.
  EXPECT_TRUE(result->boxes.empty());
}

TEST(Detector, ErrorsLeaveTheDetectorUsable) {
  auto detector = load("marker");
  const auto short_tensor = detector.detect(std::vector<float>(10, 0.0f), 0.5f, all_labels, to_fractions);
  ASSERT_FALSE(short_tensor);
  // 6144 floats of 4 bytes are 24576 bytes. The rest of the runtime's wording is left open.
  EXPECT_THAT(short_tensor.error().full(), HasSubstr("24576"));  // the runtime counts bytes
  // One value too many is reported in values instead, with a message that is checked in full.
  const auto long_tensor = detector.detect(std::vector<float>(3 * width * height + 1, 0.0f), 0.5f, all_labels,
                                           to_fractions);
  ASSERT_FALSE(long_tensor);
  EXPECT_EQ(long_tensor.error().full(), "Eingabe: 6145 Werte statt 6144");

  // Runs on the same detector after both failures, to show that neither left it in a bad state.
  const auto after = detector.detect(picture(Rect{0, 0, 2, 2}), 0.5f, all_labels, to_fractions);
  ASSERT_TRUE(after) << after.error().full();
  EXPECT_EQ(after->boxes.size(), 1u);
}

TEST(Detector, AnOutputWithoutClassRowsFailsEveryDetectionButLoads) {
  auto detector = load("no-classes");  // its warm-up failed, which does not fail the load
  const auto result = detector.detect(picture(std::nullopt), 0.5f, all_labels, to_fractions);
  ASSERT_FALSE(result);
  // The shape has just the four box rows. Each detection reports this as an error, so it does not
  // pass for a picture without findings.
  EXPECT_EQ(result.error().full(), "Unerwartete Modell-Ausgabe [1, 4, 1]");
}

TEST(Detector, AMissingFileFailsTheLoad) {
  // A path without a file must come back as an error result from the load, before there is any
  // detector to use.
  const auto missing = Detector::load(0, width, height, models / "absent.onnx");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().full(), HasSubstr("does not exist"));
}

}  // namespace
}  // namespace veilcaster::detect
