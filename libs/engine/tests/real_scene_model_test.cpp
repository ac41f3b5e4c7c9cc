// The scene check end to end on the real scene classifier (scripts/fetch-models.sh installs it):
// the engine captures the test pattern at 1080p, the scene thread loads the model and scores
// crops of those frames, and the classification time reaches the insights samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "time_limits.hpp"
#include "veilcaster/detect/model_files.hpp"
#include "veilcaster/engine/engine_handle.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

template <class Predicate>
bool wait_for(Predicate predicate, core::Duration limit) {
  const auto end = core::SteadyClock::now() + testing::time_limit(limit);
  while (core::SteadyClock::now() < end) {
    if (predicate()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return predicate();
}

TEST(RealSceneModel, ScoresCropsOfTheTestPatternAndItsTimeReachesTheInsights) {
  ASSERT_TRUE(detect::find_model(detect::scene_model_file))
      << "the scene classifier is missing: run scripts/fetch-models.sh, or point VEILCASTER_MODELS at the folder "
         "that holds it";
  core::Settings settings;
  settings.source = core::SourceId{core::SourceId::TestPattern{}};
  settings.resolution = core::Resolution::P1080;
  settings.frame_rate = core::FrameRate::Fps30;
  settings.protection_enabled = true;
  settings.nudity_guard = true;
  settings.scene_guard = true;
  settings.text_guard = false;
  settings.virtual_camera = false;
  auto handle = EngineHandle::start(settings, [] {});

  ASSERT_TRUE(wait_for(
      [&] {
        const auto status = handle.shared().status.copy();
        return status.scene_ready || status.scene_error;
      },
      60s));
  const auto status = handle.shared().status.copy();
  ASSERT_TRUE(status.scene_ready) << "scene error: " << status.scene_error.value_or("none");

  // Two samples with a scene time: the check keeps running on the frames that come.
  const auto scored_samples = [&] {
    const auto samples = handle.shared().insights.copy();
    return std::count_if(samples.begin(), samples.end(), [](const InsightsSample& s) { return s.scene_ms > 0; });
  };
  ASSERT_TRUE(wait_for([&] { return scored_samples() >= 2; }, 120s)) << "no scene time reached the insights";
  const auto samples = handle.shared().insights.copy();
  const auto last = std::find_if(samples.rbegin(), samples.rend(),
                                 [](const InsightsSample& s) { return s.scene_ms > 0; });
  RecordProperty("scene_ms", std::to_string(last->scene_ms));
  // Colour bars and a grey ramp are no explicit scene: no crop of them became active.
  for (const auto& sample : samples) {
    EXPECT_EQ(sample.scene_crops_max, 0u);
    EXPECT_EQ(sample.scene_dense_frames, 0u);
  }
  EXPECT_FALSE(handle.shared().status.copy().scene_error);
}

}  // namespace
}  // namespace veilcaster::engine
