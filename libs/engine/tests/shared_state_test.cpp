/*
 * Checks two rules of SharedState: pushing insights beyond the limit drops the oldest samples, and
 * a fresh object holds no picture, no regions and no errors.
 */
#include <gtest/gtest.h>

#include "veilcaster/engine/shared_state.hpp"

namespace veilcaster::engine {
namespace {

TEST(SharedState, KeepsOnlyTheNewestInsightsSamples) {
  SharedState shared;
  // One sample more than is kept: sample 1 falls out, which leaves 2 at the front.
  for (std::uint64_t i = 1; i <= kInsightsKept + 1; ++i) {
    InsightsSample sample;
    sample.uptime_s = i;
    shared.push_insights(sample);
  }
  const auto samples = shared.insights.copy();
  ASSERT_EQ(samples.size(), kInsightsKept);
  EXPECT_EQ(samples.front().uptime_s, 2u);
  EXPECT_EQ(samples.back().uptime_s, kInsightsKept + 1);
}

TEST(SharedState, StartsWithNothingToShow) {
  SharedState shared;
  EXPECT_EQ(shared.stats.copy(), Stats{});
  EXPECT_EQ(shared.status.copy().vcam, VcamState::Off);
  EXPECT_FALSE(shared.status.copy().capture_error);
  EXPECT_EQ(shared.preview.copy(), nullptr);
  EXPECT_TRUE(shared.regions.copy().empty());
  EXPECT_FALSE(shared.preview_wanted.load());
  EXPECT_FALSE(shared.preview_full.load());
}

}  // namespace
}  // namespace veilcaster::engine
