#include <gtest/gtest.h>

#include "veilcaster/engine/detection_regions.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;
using detect::DetectionBox;

const core::TimePoint kT0 = core::TimePoint{} + 100s;

DetectionRecord record(std::uint64_t id, core::TimePoint captured, std::vector<DetectionBox> boxes) {
  return {std::move(boxes), captured, id};
}

DetectionBox box_at(float x, float y, float w = 0.01f, float h = 0.01f) { return {0.9f, x, y, w, h, 2}; }

TEST(RegionsForFrame, EmptyHistoryGivesNothing) {
  EXPECT_TRUE(regions_for_frame({}, 5, kT0, 600ms, true, 3.0f).regions.empty());
}

TEST(RegionsForFrame, BoxBecomesSquareGrownByTheCensorArea) {
  DetectionHistory history{record(1, kT0, {{0.9f, 0.45f, 0.4f, 0.1f, 0.2f, 3}})};
  const auto result = regions_for_frame(history, 1, kT0, 600ms, false, 3.0f);
  ASSERT_EQ(result.regions.size(), 1u);
  const auto& r = result.regions[0];
  EXPECT_NEAR(r.x, 0.275f, 1e-6);
  EXPECT_NEAR(r.y, 0.1f, 1e-6);
  EXPECT_NEAR(r.w, 0.45f, 1e-6);
  EXPECT_NEAR(r.h, 0.8f, 1e-6);
}

TEST(RegionsForFrame, SelectsByFrameIdAndHold) {
  // Records 1..4 with distinct, far apart boxes so each taken record shows as its own region.
  DetectionHistory history{
      record(1, kT0 - 1s, {box_at(0.1f, 0.1f)}),
      record(2, kT0 - 600ms, {box_at(0.3f, 0.1f)}),
      record(3, kT0 - 100ms, {box_at(0.5f, 0.1f)}),
      record(4, kT0 + 50ms, {box_at(0.7f, 0.1f)}),
  };
  struct Case {
    const char* name;
    std::uint64_t frame_id;
    core::TimePoint frame_time;
    bool scan_before_show;
    std::size_t expected;
  };
  const Case cases[] = {
      {"frame 3 takes 3 and 2 (exactly the hold old), not 1", 3, kT0, false, 2},
      {"a nanosecond more and record 2 is out, the walk stops", 3, kT0 + 1ns, false, 1},
      {"every frame: newest plus those within the hold", kEveryFrame, kT0, false, 3},
      {"scan before show takes the frame's own result again: it merges", 3, kT0, true, 2},
      {"all records newer: only scan before show takes the oldest of them", 0, kT0, true, 1},
      {"all records newer without scan before show: nothing", 0, kT0, false, 0},
      {"the newest record not after the frame counts however old", 1, kT0 + 1h, false, 1},
  };
  // Without a result of its own, scan before show adds the next frame's result.
  DetectionHistory gap{history[0], history[1], history[3]};
  EXPECT_EQ(regions_for_frame(gap, 3, kT0, 600ms, true, 0.0f).regions.size(), 2u);
  EXPECT_EQ(regions_for_frame(gap, 3, kT0, 600ms, false, 0.0f).regions.size(), 1u);
  for (const auto& c : cases) {
    EXPECT_EQ(regions_for_frame(history, c.frame_id, c.frame_time, 600ms, c.scan_before_show, 0.0f).regions.size(),
              c.expected)
        << c.name;
  }
}

TEST(RegionsForFrame, MergesOnlyMoreThanHalfOverlap) {
  // With censor area 0, a box of w = 0.09, h = 0.16 is a region of exactly its own size.
  const float w = 0.09f, h = 0.16f;
  // b overlaps a by 60 % of its area, c shares exactly half of its area with a.
  DetectionHistory more_than_half{
      record(1, kT0, {{0.9f, 0.1f, 0.1f, w, h, 2}, {0.9f, 0.1f + 0.4f * w, 0.1f, w, h, 2}})};
  const auto merged = regions_for_frame(more_than_half, 1, kT0, 600ms, false, 0.0f).regions;
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_NEAR(merged[0].w, 1.4f * w, 1e-5);

  // Square boxes (w × 16/9 = h) keep their size; these two share exactly half their height.
  DetectionHistory exactly_half{
      record(1, kT0, {{0.9f, 0.25f, 0.125f, 0.28125f, 0.5f, 2}, {0.9f, 0.25f, 0.375f, 0.28125f, 0.5f, 2}})};
  EXPECT_EQ(regions_for_frame(exactly_half, 1, kT0, 600ms, false, 0.0f).regions.size(), 2u);
}

TEST(RegionsForFrame, EdgeBoxesAreClippedAndEmptyBoxesNeverMerge) {
  DetectionHistory history{record(
      1, kT0,
      {{0.9f, 0.95f, 0.95f, 0.1f, 0.1f, 2}, {0.9f, 0.5f, 0.5f, 0.0f, 0.0f, 2}, {0.9f, 0.5f, 0.5f, 0.0f, 0.0f, 2}})};
  const auto regions = regions_for_frame(history, 1, kT0, 600ms, false, 0.0f).regions;
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_FLOAT_EQ(regions[0].x + regions[0].w, 1.0f);
  EXPECT_FLOAT_EQ(regions[0].y + regions[0].h, 1.0f);
  EXPECT_EQ(regions[1].w * regions[1].h, 0.0f);
}

TEST(RegionsForFrame, MoreThanTheDrawableRegionsAreKeptAndFlagged) {
  std::vector<DetectionBox> boxes;
  for (int i = 0; i < 65; ++i)
    // NOLINTNEXTLINE(bugprone-integer-division): i / 80 is the row of an 80-column grid
    boxes.push_back(box_at(0.0125f * static_cast<float>(i % 80), 0.1f * static_cast<float>(i / 80), 0.001f, 0.001f));
  DetectionHistory history{record(1, kT0, boxes)};
  const auto result = regions_for_frame(history, 1, kT0, 600ms, false, 0.0f);
  EXPECT_EQ(result.regions.size(), 65u);
  EXPECT_TRUE(result.overflow);
  boxes.pop_back();
  const auto fits = regions_for_frame(DetectionHistory{record(1, kT0, boxes)}, 1, kT0, 600ms, false, 0.0f);
  EXPECT_EQ(fits.regions.size(), 64u);
  EXPECT_FALSE(fits.overflow);
}

}  // namespace
}  // namespace veilcaster::engine
