/*
 * Checks the two steps that turn detector boxes into areas to censor. add_detections files each
 * result in a history sorted by frame, dropping weak boxes without a recent neighbour and records
 * that are too old; regions_for_frame then picks the records that apply to a frame, grows their
 * boxes into regions and merges those that overlap by more than half. Each test builds its own
 * history with explicit times around one fixed point, so limits are hit exactly without a running
 * clock.
 */
#include <gtest/gtest.h>

#include "veilcaster/engine/detection_regions.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;
using detect::DetectionBox;

// The 100 s leave room to go back, by at most 10 s here, without falling before the clock's zero.
const core::TimePoint kT0 = core::TimePoint{} + 100s;

// The record's fields are in another order than these parameters: boxes, capture time, id.
DetectionRecord record(std::uint64_t id, core::TimePoint captured, std::vector<DetectionBox> boxes) {
  return {std::move(boxes), captured, id};
}

// Here x and y are the top left corner, while centred() takes the middle of the box.
DetectionBox box_at(float x, float y, float w = 0.01f, float h = 0.01f) { return {0.9f, x, y, w, h, 2}; }

// A box of `score` centred at (cx, cy), all values binary fractions so the edges compare exactly.
DetectionBox centred(float score, float cx, float cy, float w = 0.125f, float h = 0.125f, std::uint8_t label = 2) {
  // With the default size, a centre of 0.5 gives an edge at 0.5 - 0.0625 = 0.4375, which a float
  // holds exactly.
  return {score, cx - w / 2, cy - h / 2, w, h, label};
}

TEST(AddDetections, AWeakBoxStaysOnlyNextToARecentDetection) {
  // Threshold 0.3: the detector is asked down to 0.15, so a box of 0.2 must earn its place.
  const DetectionBox weak = centred(0.2f, 0.5f, 0.5f);
  struct Case {
    const char* what;
    std::uint32_t hold_ms;
    // Put into the history directly, so these records are neither filtered nor trimmed before the
    // call under test.
    std::vector<DetectionRecord> history;  // before the result, which is captured at kT0
    DetectionBox box;
    bool kept;
  };
  // The window is twice the hold, with the hold counted as at least 300 ms: 100 gives 600 ms, 1000
  // gives 2 s. Boxes are 0.125 wide, so centres at 0.5 and 0.625 are just near enough, while
  // 0.6875 is 0.1875 away and needs a box 0.25 wide. Both axes must be near, and the label plays
  // no part.
  const Case cases[] = {
      {"no history: below the threshold", 100, {}, weak, false},
      {"no history: at the threshold", 100, {}, centred(0.3f, 0.5f, 0.5f), true},
      {"a box of another label at the same place",
       100,
       {record(1, kT0 - 100ms, {centred(0.9f, 0.5f, 0.5f, 0.125f, 0.125f, 5)})},
       weak,
       true},
      {"the window's edge: 2 x 300 ms for a hold of 100 ms",
       100,
       {record(1, kT0 - 600ms, {centred(0.9f, 0.5f, 0.5f)})},
       weak,
       true},
      {"just beyond the window", 100, {record(1, kT0 - 601ms, {centred(0.9f, 0.5f, 0.5f)})}, weak, false},
      {"a hold of 1000 ms makes the window 2 s", 1000, {record(1, kT0 - 2s, {centred(0.9f, 0.5f, 0.5f)})}, weak, true},
      {"beyond the 2 s window", 1000, {record(1, kT0 - 2001ms, {centred(0.9f, 0.5f, 0.5f)})}, weak, false},
      {"a record captured after the result counts as recent",
       100,
       {record(2, kT0 + 3s, {centred(0.9f, 0.5f, 0.5f)})},
       weak,
       true},
      {"centres one width apart across", 100, {record(1, kT0, {centred(0.9f, 0.625f, 0.5f)})}, weak, true},
      {"centres more than one width apart across", 100, {record(1, kT0, {centred(0.9f, 0.6875f, 0.5f)})}, weak, false},
      {"the wider of the two boxes counts",
       100,
       {record(1, kT0, {centred(0.9f, 0.6875f, 0.5f, 0.25f, 0.125f)})},
       weak,
       true},
      {"centres one height apart down", 100, {record(1, kT0, {centred(0.9f, 0.5f, 0.375f)})}, weak, true},
      {"centres more than one height apart down", 100, {record(1, kT0, {centred(0.9f, 0.5f, 0.3125f)})}, weak, false},
      {"the taller of the two boxes counts",
       100,
       {record(1, kT0, {centred(0.9f, 0.5f, 0.3125f, 0.125f, 0.25f)})},
       weak,
       true},
      {"near across but not down", 100, {record(1, kT0, {centred(0.9f, 0.5625f, 0.25f)})}, weak, false},
  };
  for (const Case& c : cases) {
    DetectionHistory history(c.history.begin(), c.history.end());
    add_detections(history, {c.box}, kT0, 10, 0.3f, c.hold_ms, kT0);
    // Id 10 is above the ids in the cases, so the new record must be last; otherwise the count
    // below would be that of an older record.
    ASSERT_EQ(history.back().frame_id, 10u) << c.what;
    EXPECT_EQ(history.back().boxes.size(), c.kept ? 1u : 0u) << c.what;
  }
}

TEST(AddDetections, KeptBoxesKeepTheirOrder) {
  DetectionHistory history{record(1, kT0, {centred(0.9f, 0.25f, 0.25f)})};
  // The history box sits at (0.25, 0.25). The second box is weak and 0.5 away from it, so it goes;
  // the third is just as weak but lies on it, so it stays; the first and last are above the
  // threshold and need no neighbour.
  const std::vector<DetectionBox> boxes{centred(0.8f, 0.75f, 0.75f), centred(0.2f, 0.75f, 0.25f),
                                        centred(0.2f, 0.25f, 0.25f), centred(0.5f, 0.5f, 0.875f)};
  add_detections(history, boxes, kT0, 2, 0.3f, 100, kT0);
  EXPECT_EQ(history.back().boxes, (std::vector<DetectionBox>{boxes[0], boxes[2], boxes[3]}));
}

TEST(AddDetections, ResultsGoInFrameOrderAndOldOnesLeaveAfterFiveSeconds) {
  const auto ids = [](const DetectionHistory& history) {
    std::vector<std::uint64_t> out;
    for (const auto& r : history) out.push_back(r.frame_id);
    return out;
  };
  DetectionHistory history;
  // Out of order, and results without a box are kept too.
  for (std::uint64_t id : {3, 1, 4, 2}) add_detections(history, {}, kT0, id, 0.3f, 100, kT0);
  EXPECT_EQ(ids(history), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  add_detections(history, {}, kT0, 4, 0.3f, 100, kT0);  // a second result for a frame goes after the first
  EXPECT_EQ(ids(history), (std::vector<std::uint64_t>{1, 2, 3, 4, 4}));

  struct Case {
    const char* what;
    std::vector<core::Duration> ages;  // of the records already kept, in frame order
    core::Duration new_age;            // of one more result, for the next frame
    std::vector<std::uint64_t> left;
  };
  // Trimming starts at the front and stops at the first record no older than 5 s, or when two are
  // left. With ages 6, 1, 7 and 8 s only record 1 goes, because record 2 ends the walk before the
  // older ones are looked at. With ages 9, 8, 7 and 10 s all are too old, yet records 3 and 4
  // remain.
  const Case cases[] = {
      {"older than 5 s leave from the front", {9s, 6s, 5001ms, 4s}, 0s, {4, 5}},
      {"exactly 5 s stays", {6s, 5s, 1s}, 0s, {2, 3, 4}},
      {"a young record shields the older ones behind it", {6s, 1s, 7s, 8s}, 0s, {2, 3, 4, 5}},
      {"the two newest stay however old", {9s, 8s, 7s}, 10s, {3, 4}},
  };
  for (const Case& c : cases) {
    DetectionHistory aged;
    std::uint64_t id = 0;
    // Pushed directly, because add_detections would already trim while the history is being
    // filled.
    for (core::Duration age : c.ages) aged.push_back(record(++id, kT0 - age, {}));
    add_detections(aged, {}, kT0 - c.new_age, ++id, 0.3f, 100, kT0);
    EXPECT_EQ(ids(aged), c.left) << c.what;
  }
}

TEST(RegionsForFrame, EmptyHistoryGivesNothing) {
  // Scan before show is on, so the search for a later record has to cope with an empty history
  // too.
  EXPECT_TRUE(regions_for_frame({}, 5, kT0, 600ms, true, 3.0f).regions.empty());
}

TEST(RegionsForFrame, BoxBecomesSquareGrownByTheCensorArea) {
  // The region is square in pixels of a 16:9 picture. The box is 0.2 high and 0.1 × 16/9 = 0.178
  // wide in the same unit, so the side is 0.2; a censor area of 3 makes it 0.2 × (1 + 3) = 0.8
  // high and 0.8 × 9/16 = 0.45 wide. The centre stays at (0.5, 0.5), which puts the corner at
  // (0.275, 0.1).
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
  // The walk starts at the newest record whose id is not above the frame's, takes it whatever its
  // age, and goes back until one is older than the hold. Scan before show adds the first record
  // whose id is not below the frame's; for frame 3 that is record 3 again, so the count stays 2.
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
  // Frame 3 has no record here: record 2 comes from the walk, record 1 is 1 s old and too late,
  // and record 4 is added only by scan before show.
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
  // The merged region spans both boxes, from 0.1 to 0.1 + 0.4w + w, so it is 1.4 × 0.09 = 0.126
  // wide.
  EXPECT_NEAR(merged[0].w, 1.4f * w, 1e-5);

  // Square boxes (w × 16/9 = h) keep their size; these two share exactly half their height.
  DetectionHistory exactly_half{
      record(1, kT0, {{0.9f, 0.25f, 0.125f, 0.28125f, 0.5f, 2}, {0.9f, 0.25f, 0.375f, 0.28125f, 0.5f, 2}})};
  // One spans 0.125 to 0.625 down, the other 0.375 to 0.875: they share 0.25 of 0.5. The binary
  // fractions keep this at exactly half, which is not enough to merge.
  EXPECT_EQ(regions_for_frame(exactly_half, 1, kT0, 600ms, false, 0.0f).regions.size(), 2u);
}

TEST(RegionsForFrame, EdgeBoxesAreClippedAndEmptyBoxesNeverMerge) {
  DetectionHistory history{record(
      1, kT0,
      {{0.9f, 0.95f, 0.95f, 0.1f, 0.1f, 2}, {0.9f, 0.5f, 0.5f, 0.0f, 0.0f, 2}, {0.9f, 0.5f, 0.5f, 0.0f, 0.0f, 2}})};
  // The first box would reach 1.05 and is cut at 1. The other two are identical but have no area,
  // so their overlap must not count as more than half.
  const auto regions = regions_for_frame(history, 1, kT0, 600ms, false, 0.0f).regions;
  ASSERT_EQ(regions.size(), 3u);
  EXPECT_FLOAT_EQ(regions[0].x + regions[0].w, 1.0f);
  EXPECT_FLOAT_EQ(regions[0].y + regions[0].h, 1.0f);
  EXPECT_EQ(regions[1].w * regions[1].h, 0.0f);
}

TEST(RegionsForFrame, MoreThanTheDrawableRegionsAreKeptAndFlagged) {
  std::vector<DetectionBox> boxes;
  // All 65 land in the first row, 0.0125 apart and 0.001 wide, so no two touch and merging cannot
  // lower the count.
  for (int i = 0; i < 65; ++i)
    // NOLINTNEXTLINE(bugprone-integer-division): i / 80 is the row of an 80-column grid
    boxes.push_back(box_at(0.0125f * static_cast<float>(i % 80), 0.1f * static_cast<float>(i / 80), 0.001f, 0.001f));
  DetectionHistory history{record(1, kT0, boxes)};
  const auto result = regions_for_frame(history, 1, kT0, 600ms, false, 0.0f);
  EXPECT_EQ(result.regions.size(), 65u);
  EXPECT_TRUE(result.overflow);
  // 64 regions are the most that fit; the flag is raised from the 65th on, and even then no region
  // is dropped.
  boxes.pop_back();
  const auto fits = regions_for_frame(DetectionHistory{record(1, kT0, boxes)}, 1, kT0, 600ms, false, 0.0f);
  EXPECT_EQ(fits.regions.size(), 64u);
  EXPECT_FALSE(fits.overflow);
}

}  // namespace
}  // namespace veilcaster::engine
