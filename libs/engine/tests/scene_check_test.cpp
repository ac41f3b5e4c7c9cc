// The scene check's planning, hit, hold and dense rules, driven by a manual clock.
#include "scene_check.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

std::vector<std::size_t> batch_sizes(const std::vector<std::vector<Crop>>& batches) {
  std::vector<std::size_t> sizes;
  for (const auto& batch : batches) sizes.push_back(batch.size());
  return sizes;
}

TEST(ScenePlanning, CropsAtThreeSizesInBatchesOfAtMost25) {
  struct Case {
    float x, y, w, h;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {0, 0, 1920, 1080, {24, 25, 25}},  // 3 + 21, then 50 of the third size
      {240, 0, 1440, 1080, {17, 25, 10}},
      {0, 270, 1920, 540, {25, 24}},  // 7 + 42 + 105 > 75: no third size
      {420, 0, 1080, 1080, {10, 25}},
      {0, 0, 0, 0, {}},
      {0, 0, 1920, 0, {}},     // a letterbox of nothing
      {0, 0, 1920, 0.2F, {}},  // a sliver of a picture: no crops rather than millions
  };
  for (const auto& c : cases) {
    EXPECT_EQ(batch_sizes(build_crops(c.x, c.y, c.w, c.h)), c.sizes) << c.w << "x" << c.h;
  }

  const auto batches = build_crops(0, 0, 1920, 1080);
  const auto& whole = batches[0];
  ASSERT_GE(whole.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(whole[i].x, 420.0F * static_cast<float>(i));
    EXPECT_FLOAT_EQ(whole[i].y, 0);
    EXPECT_FLOAT_EQ(whole[i].side, 1080);
  }
  // The half-size crops: 7 columns flush with both edges, rows from the top.
  EXPECT_FLOAT_EQ(whole[3].side, 540);
  EXPECT_FLOAT_EQ(whole[3 + 6].x, 1380);
  EXPECT_FLOAT_EQ(whole[3 + 7].y, 270);
}

TEST(ScenePlanning, AnAreaNarrowerThanTheCropCentresOneCrop) {
  const auto crops = tile_square_crops(100, 50, 400, 300, 300);
  ASSERT_EQ(crops.size(), 2u);  // steps ceil(100 / 150) = 1 across, none down
  EXPECT_FLOAT_EQ(crops[0].x, 100);
  EXPECT_FLOAT_EQ(crops[1].x, 200);
  EXPECT_FLOAT_EQ(crops[0].y, 50);
  const auto centred = tile_square_crops(0, 0, 300, 300, 200);
  ASSERT_EQ(centred.size(), 4u);
  const auto single = tile_square_crops(10, 20, 100, 100, 100);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_FLOAT_EQ(single[0].x, 10);
}

class SceneCheckTest : public ::testing::Test {
 protected:
  core::ManualClock clock;
  SceneState state;
  core::Receiver<SceneJob> jobs;

  void SetUp() override {
    auto [tx, rx] = core::unbounded<SceneJob>();
    state.job_tx = std::move(tx);
    jobs = std::move(rx);
    state.next_run = clock.now();
  }

  std::optional<std::size_t> next_batch() {
    auto plan = plan_scene_crops(state, 1920, 1080, 0, 0, 1920, 1080, clock);
    if (!plan) return std::nullopt;
    submit_scene_job(state, plan->batch_index, nullptr, plan->crops);
    return plan->batch_index;
  }

  void reply(SceneReply r, std::span<const CensorRegion> detector = {}, core::Duration hold = 0ms) {
    (void)apply_scene_result(state, std::move(r), detector, hold, clock);
  }
};

TEST_F(SceneCheckTest, BatchZeroIsScoredEverySecondJobAndTheCheckRestsAfterEachRun) {
  EXPECT_FALSE(next_batch()) << "planned before the model was ready";
  EXPECT_THAT(state.order, ElementsAre(0, 1, 0, 2));
  EXPECT_EQ(state.active.size(), 74u);
  EXPECT_FLOAT_EQ(state.active[1].rect.x, 420.0F / 1920);
  EXPECT_FLOAT_EQ(state.active[1].rect.w, 1080.0F / 1920);

  const auto outcome = apply_scene_result(state, SceneReady{}, {}, 0ms, clock);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->error);
  std::vector<std::size_t> visited;
  for (int i = 0; i < 6; ++i) {
    auto batch = next_batch();
    ASSERT_TRUE(batch);
    visited.push_back(*batch);
    EXPECT_FALSE(next_batch()) << "a second job while one is in flight";
    reply(SceneScores{{}, 200ms, *batch});
    EXPECT_FALSE(next_batch()) << "no rest after a run of 200 ms";
    clock.advance(200ms);
  }
  EXPECT_THAT(visited, ElementsAre(0, 1, 0, 2, 0, 1));
  EXPECT_EQ(jobs.queued(), 6u);

  ASSERT_TRUE(next_batch());
  reply(SceneFailed{});
  clock.advance(499ms);
  EXPECT_FALSE(next_batch());
  clock.advance(1ms);
  EXPECT_TRUE(next_batch());
}

TEST_F(SceneCheckTest, ANewPictureAreaRebuildsThePlanAndAGoneThreadTakesNoJob) {
  reply(SceneReady{});
  ASSERT_TRUE(next_batch());
  reply(SceneScores{std::vector<float>(24, 0.9F), 0ms, 0});
  ASSERT_GT(state.active_count(clock.now()), 0u);

  // A 4:3 picture: 52 crops, the cursor starts again, the old crops are forgotten.
  auto plan = plan_scene_crops(state, 1920, 1080, 240, 0, 1440, 1080, clock);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->batch_index, 0u);
  EXPECT_EQ(plan->crops.size(), 17u);
  EXPECT_EQ(state.active.size(), 52u);
  EXPECT_EQ(state.active_count(clock.now()), 0u);

  // A late reply for batch 1 of the old plan lands at the new plan's batch 1 (offset 17), as
  // far as the new list reaches.
  reply(SceneScores{std::vector<float>(40, 0.5F), 0ms, 1});
  for (std::size_t i = 0; i < state.active.size(); ++i) {
    EXPECT_EQ(state.active[i].scored_at.has_value(), i >= 17) << i;
  }

  jobs.reset();  // the thread has ended
  const auto cursor = state.cursor;
  submit_scene_job(state, 0, nullptr, {});
  EXPECT_FALSE(state.in_flight);
  EXPECT_EQ(state.cursor, cursor);
}

TEST_F(SceneCheckTest, ALoadFailureIsReportedAndNothingIsEverPlanned) {
  const auto outcome = apply_scene_result(state, SceneReady{"Modell laden: kaputt"}, {}, 0ms, clock);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->error, "Modell laden: kaputt");
  EXPECT_TRUE(state.failed);
  EXPECT_FALSE(state.ready);
  EXPECT_FALSE(next_batch());
}

// A hand-made plan on a 100 x 100 output: one batch with the given crops.
class SceneHitTest : public SceneCheckTest {
 protected:
  void plan(std::vector<Crop> crops) {
    state.batches = {crops};
    state.active.clear();
    for (const auto& c : crops) state.active.push_back({{}, {}, {c.x / 100, c.y / 100, c.side / 100, c.side / 100}, 0});
    state.key = {100, 100, 0, 0, 100, 100};
    state.order = {0};
  }
  void score(std::vector<float> scores, std::span<const CensorRegion> detector = {}, core::Duration hold = 0ms) {
    reply(SceneScores{std::move(scores), 0ms, 0}, detector, hold);
  }
  bool active(std::size_t i) const { return state.active[i].active_at(clock.now()); }
};

TEST_F(SceneHitTest, AHighScoreNeedsThreeConfirmingNeighboursOrADetection) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Crop 0 and three neighbours that each overlap it by at least half; crop 4 lies apart.
  plan({{0, 0, 40}, {0, 0, 40}, {10, 0, 40}, {0, 10, 40}, {60, 60, 40}});
  struct Case {
    const char* what;
    std::vector<float> scores;
    bool hit;
  };
  const Case cases[] = {
      {"two neighbours", {0.9F, 0.7F, 0.7F, 0.5F, 0}, false},
      {"three neighbours", {0.9F, 0.7F, 0.7F, 0.6F, 0}, true},
      {"below 0.8", {0.79F, 0.7F, 0.7F, 0.7F, 0}, false},
      {"not a number", {nan, 0.7F, 0.7F, 0.7F, 0}, true},
  };
  for (const auto& c : cases) {
    state.clear_results();
    score(c.scores);
    EXPECT_EQ(active(0), c.hit) << c.what;
    EXPECT_FALSE(active(1)) << c.what;  // 0.7 is never a hit by itself
  }

  // Crop 4 alone at 0.9 (area 0.16): a hit once detector regions cover 1 % of it.
  const CensorRegion little[] = {{0.6F, 0.6F, 0.1F, 0.01F}, {0.9F, 0.9F, 0.1F, 0.005F}};  // 0.0015
  const CensorRegion enough[] = {{0.6F, 0.6F, 0.1F, 0.01F}, {0.9F, 0.9F, 0.1F, 0.007F}};  // 0.0017
  state.clear_results();
  score({0, 0, 0, 0, 0.9F}, little);
  EXPECT_FALSE(active(4));
  score({0, 0, 0, 0, 0.9F}, enough);
  EXPECT_TRUE(active(4));
}

TEST_F(SceneHitTest, HitsHoldAtLeast300MsAndScoresCountFor2500Ms) {
  plan({{0, 0, 40}, {60, 60, 40}});
  const CensorRegion detection[] = {{0, 0, 1, 1}};
  struct Case {
    core::Duration hold, kept;
  };
  for (const auto& c : {Case{100ms, 300ms}, Case{4s, 4s}}) {
    state.clear_results();
    score({0.9F, 0}, detection, c.hold);
    clock.advance(10ms);
    score({0, 0}, {}, c.hold);  // scored again, no longer a hit: the hold runs out at its time
    clock.advance(c.kept - 11ms);
    EXPECT_TRUE(active(0)) << c.hold.count();
    EXPECT_EQ(scene_regions(state, clock).size(), 1u);
    clock.advance(1ms);
    EXPECT_FALSE(active(0)) << c.hold.count();
    EXPECT_TRUE(scene_regions(state, clock).empty());
  }
}

// A check slower than the hold must not let a hit show between two of its replies: the hold
// lasts until the result that scores the crop again has arrived.
TEST_F(SceneHitTest, AHitStaysCoveredUntilTheResultThatWouldRenewItArrives) {
  plan({{0, 0, 40}, {60, 60, 40}});
  const CensorRegion detection[] = {{0, 0, 1, 1}};
  score({0.9F, 0}, detection, 100ms);
  clock.advance(10s);  // a batch that takes far longer than the 300 ms hold
  EXPECT_TRUE(active(0));
  EXPECT_EQ(scene_regions(state, clock).size(), 1u);
  reply(SceneFailed{});  // a failed run renews nothing, and ends nothing either
  reply(SceneScores{{}, 0ms, 1});  // nor does a batch that does not hold the crop
  EXPECT_TRUE(active(0));
  score({0.9F, 0}, detection, 100ms);  // renewed
  clock.advance(5s);
  EXPECT_TRUE(active(0));
  score({0.1F, 0});  // the result that scores it again without a hit ends the overdue hold
  EXPECT_FALSE(active(0));
  EXPECT_TRUE(scene_regions(state, clock).empty());
}

TEST_F(SceneHitTest, AtLeastFourActiveCropsOverHalfThePictureCoverItWhole) {
  // Four quarters and one crop over all of it; every crop confirms the others.
  plan({{0, 0, 50}, {50, 0, 50}, {0, 50, 50}, {50, 50, 50}, {0, 0, 100}});
  const CensorRegion detection[] = {{0, 0, 1, 1}};

  // Three active crops never make it dense, however much they cover.
  score({0.9F, 0, 0, 0, 0.9F}, detection);
  score({0.9F, 0.9F, 0, 0, 0.9F}, detection);
  EXPECT_EQ(state.active_count(clock.now()), 3u);
  EXPECT_FALSE(state.dense_until);

  // Four: dense for the hold when it is at least 2.5 s, else for 2.5 s; each passing test sets
  // it anew.
  score({0.9F, 0.9F, 0.9F, 0, 0.9F}, detection, 4s);
  ASSERT_TRUE(state.dense_until);
  EXPECT_EQ(*state.dense_until, clock.now() + 4s);
  EXPECT_THAT(scene_regions(state, clock), ElementsAre(CensorRegion{0, 0, 1, 1}));
  score({0.9F, 0.9F, 0.9F, 0, 0.9F}, detection, 100ms);
  EXPECT_EQ(*state.dense_until, clock.now() + 2500ms);

  // The next result no longer sees hits: the crops' 300 ms hold has ended, the picture stays
  // covered until dense-until.
  clock.advance(2499ms);
  score({0, 0, 0, 0, 0});
  EXPECT_EQ(state.active_count(clock.now()), 0u);
  EXPECT_EQ(scene_regions(state, clock).size(), 1u);
  clock.advance(1ms);
  EXPECT_TRUE(scene_regions(state, clock).empty());
}

// Once a batch takes longer than half the dense hold, the hold would run out while the check
// rests and runs again; it lasts until the next result instead, which renews or ends it.
TEST_F(SceneHitTest, ADensePictureStaysCoveredWholeUntilTheNextResult) {
  plan({{0, 0, 50}, {50, 0, 50}, {0, 50, 50}, {50, 50, 50}, {0, 0, 100}});
  const CensorRegion detection[] = {{0, 0, 1, 1}};
  const std::vector<float> flagged = {0.9F, 0.9F, 0.9F, 0.9F, 0.9F};
  score(flagged, detection);
  clock.advance(6s);  // the check rests 3 s after a 3 s batch, then scores for another 3 s
  EXPECT_THAT(scene_regions(state, clock), ElementsAre(CensorRegion{0, 0, 1, 1}));
  reply(SceneFailed{});
  EXPECT_THAT(scene_regions(state, clock), ElementsAre(CensorRegion{0, 0, 1, 1}));
  score(flagged, detection);  // still dense: renewed
  clock.advance(6s);
  EXPECT_THAT(scene_regions(state, clock), ElementsAre(CensorRegion{0, 0, 1, 1}));
  score({0, 0, 0, 0, 0});  // the picture changed: the overdue hold ends with this result
  EXPECT_TRUE(scene_regions(state, clock).empty());
}

TEST_F(SceneHitTest, FourSmallActiveCropsUnderHalfThePictureAreNotDense) {
  plan({{0, 0, 30}, {0, 0, 30}, {0, 0, 30}, {0, 0, 30}});
  score({0.9F, 0.9F, 0.9F, 0.9F});
  EXPECT_EQ(state.active_count(clock.now()), 4u);
  EXPECT_FALSE(state.dense_until);
  EXPECT_EQ(scene_regions(state, clock).size(), 4u);
}

TEST_F(SceneHitTest, ClearingResultsForgetsScoresHoldsAndDenseButKeepsThePlan) {
  plan({{0, 0, 50}, {50, 0, 50}, {0, 50, 50}, {50, 50, 50}, {0, 0, 100}});
  reply(SceneReady{});
  const CensorRegion detection[] = {{0, 0, 1, 1}};
  score({0.9F, 0.9F, 0.9F, 0.9F, 0.9F}, detection);
  ASSERT_TRUE(state.dense_until);
  state.clear_results();
  EXPECT_FALSE(state.dense_until);
  EXPECT_EQ(state.active.size(), 5u);
  for (const auto& crop : state.active) {
    EXPECT_FALSE(crop.scored_at);
    EXPECT_FALSE(crop.active_until);
    EXPECT_EQ(crop.score, 0);
  }
  EXPECT_TRUE(state.ready);
}

}  // namespace
}  // namespace veilcaster::engine
