// The scene classifier on real sessions of the synthetic blue classifier: class 1's logit
// follows a crop's mean blue value, 0.5 at blue 0.75 and near 1 at full blue.
#include "veilcaster/detect/scene_model.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/detect/model_files.hpp"

namespace veilcaster::detect {
namespace {

using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::HasSubstr;

const std::filesystem::path models = VEILCASTER_DETECTOR_MODELS;

// One crop: red and green planes mid-grey, the blue plane at `blue`.
std::vector<float> crop(float blue) {
  std::vector<float> values(scene_crop_values, 0.5F);
  std::fill(values.begin() + 2 * (scene_crop_values / 3), values.end(), blue);
  return values;
}

std::vector<float> crops(std::initializer_list<float> blues) {
  std::vector<float> all;
  for (float blue : blues) {
    const auto one = crop(blue);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

class SceneModelTest : public ::testing::Test {
 protected:
  testing::ScopedEnv folder{"VEILCASTER_MODELS", (models / "scene").string()};
};

TEST_F(SceneModelTest, LoadsWithItsBatchAndScoresEachCropInOrder) {
  core::CapturedLog log;
  auto model = SceneModel::load(5);
  ASSERT_TRUE(model) << model.error().full();
  EXPECT_EQ(model->input_name(), "pixel_values");
  const auto path = std::filesystem::canonical(models / "scene" / "nsfw-vit224.onnx");
  EXPECT_EQ(log.count(core::LogLevel::Info, "Szenen-Modell geladen: " + path.string() + " (5×224)"), 1u);

  const auto scores = model->classify(crops({1.0F, 0.75F, 0.5F}));
  ASSERT_TRUE(scores) << scores.error().full();
  EXPECT_THAT(scores->probabilities,
              ElementsAre(FloatNear(0.9933F, 1e-3F), FloatNear(0.5F, 1e-4F), FloatNear(0.0067F, 1e-3F)));
  EXPECT_GT(scores->inference.count(), 0);
}

TEST_F(SceneModelTest, TheBatchIsFilledWithPaddingOrCutToWholeCrops) {
  auto model = SceneModel::load(5);
  ASSERT_TRUE(model) << model.error().full();

  struct Case {
    const char* what;
    std::vector<float> input;
    std::vector<float> expected;  // rounded to 0 or 1; 0.5 stays
  };
  auto one_and_a_half = crops({1.0F, 0.5F});
  one_and_a_half.resize(scene_crop_values * 3 / 2);
  const Case cases[] = {
      {"nothing", {}, {}},
      {"a full batch", crops({1.0F, 0.5F, 0.75F, 0.5F, 1.0F}), {1, 0, 0.5F, 0, 1}},
      {"one crop after a full batch", crops({0.5F}), {0}},
      {"a crop and a half", one_and_a_half, {1}},
  };
  for (const auto& c : cases) {
    const auto scores = model->classify(c.input);
    ASSERT_TRUE(scores) << c.what << ": " << scores.error().full();
    ASSERT_EQ(scores->probabilities.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_NEAR(scores->probabilities[i], c.expected[i], 0.01F) << c.what << " crop " << i;
    }
  }

  const auto too_many = model->classify(crops({1, 1, 1, 1, 1, 1}));
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().full(), "zu viele Ausschnitte");
  const auto after = model->classify(crops({1.0F}));  // still usable
  ASSERT_TRUE(after) << after.error().full();
  EXPECT_THAT(after->probabilities, ElementsAre(FloatNear(0.9933F, 1e-3F)));
}

TEST(SceneModel, AMissingOrBrokenModelFileIsAnError) {
  {
    const testing::ScopedEnv folder("VEILCASTER_MODELS", (models / "broken-scene").string());
    const auto broken = SceneModel::load(5);
    ASSERT_FALSE(broken);
    EXPECT_THAT(broken.error().full(), ::testing::StartsWith("Modell laden: "));
  }
  // Without the variable the lookup falls through to folders that hold no synthetic scene
  // model; whether a real one lies there is not this test's business, so only look when none.
  const testing::ScopedEnv folder("VEILCASTER_MODELS", (models / "marker").string());
  if (!find_model(scene_model_file)) {
    const auto missing = SceneModel::load(5);
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error().full(), HasSubstr("Modell nsfw-vit224.onnx nicht gefunden"));
  }
}

TEST(SceneProbabilities, AreASoftmaxThatLargeLogitsDoNotOverflow) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> logits{0, 0, 0, 10, 1000, 1001, 0, 1, -1000, 1000, 3, nan, 7};
  const auto p = class_one_probabilities(logits);
  ASSERT_EQ(p.size(), 6u);  // the unpaired 7 gives nothing
  EXPECT_FLOAT_EQ(p[0], 0.5F);
  EXPECT_NEAR(p[1], 1.0F, 1e-4F);
  EXPECT_FLOAT_EQ(p[2], p[3]);
  EXPECT_NEAR(p[3], 0.7311F, 1e-4F);
  EXPECT_FLOAT_EQ(p[4], 1.0F);
  EXPECT_TRUE(std::isnan(p[5]));
}

}  // namespace
}  // namespace veilcaster::detect
