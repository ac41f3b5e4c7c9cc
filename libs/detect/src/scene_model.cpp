/*
 * Scores image crops with a two-class model and returns the probability of class one for each.
 * Loading fixes the batch size in the session, so classify pads a smaller set up to that size and
 * drops the padding's scores afterwards. The input buffer is a member reused between calls, so two
 * calls on the same object must not overlap.
 */
#include "veilcaster/detect/scene_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "veilcaster/core/log.hpp"
#include "veilcaster/detect/model_files.hpp"

namespace veilcaster::detect {
namespace {
constexpr const char* log_target = "veilcaster_detect";
}

// Softmax over consecutive pairs of logits, keeping the second share. Logits 0 and 2 give
// exponents -2 and 0, so 1 / (0.135 + 1), about 0.88. An odd last value is ignored.
std::vector<float> class_one_probabilities(std::span<const float> logits) {
  std::vector<float> probabilities;
  probabilities.reserve(logits.size() / 2);
  for (std::size_t i = 0; i + 1 < logits.size(); i += 2) {
    const float l0 = logits[i], l1 = logits[i + 1];
    // Subtracting the larger logit keeps both exponents at most 1.
    const float m = (l0 > l1 || std::isnan(l1)) ? l0 : l1;
    const float e0 = std::exp(l0 - m), e1 = std::exp(l1 - m);
    probabilities.push_back(e1 / (e0 + e1));
  }
  return probabilities;
}

// The input name is read from the member, not the parameter, which has been moved from; session_
// therefore has to be initialised before input_name_.
SceneModel::SceneModel(InferenceSession session, std::size_t batch)
    : session_(std::move(session)), input_name_(session_.first_input_name()), batch_(batch) {}

core::Result<SceneModel> SceneModel::load(std::size_t batch) {
  const auto path = find_model(scene_model_file);
  if (!path) return core::fail(model_not_found_error(scene_model_file));
  const auto edge = static_cast<std::int64_t>(scene_crop_edge);
  // Pins the model's named free dimensions to fixed sizes; they must agree with the shape classify
  // passes.
  auto session = build_session(
      *path,
      {{"batch_size", static_cast<std::int64_t>(batch)}, {"num_channels", 3}, {"height", edge}, {"width", edge}});
  if (!session) return core::fail(std::move(session.error()));

  SceneModel model(std::move(*session), batch);
  VC_LOG_INFO(log_target, "Szenen-Modell geladen: {} ({}×{})", path->string(), batch, scene_crop_edge);
  (void)model.classify(std::vector<float>(batch * scene_crop_values, 0.0F));  // warm-up
  return model;
}

core::Result<SceneModel::Scores> SceneModel::classify(std::span<const float> crops) {
  // An incomplete last crop is dropped, and no crops at all still run a batch of pure padding.
  const std::size_t count = crops.size() / scene_crop_values;
  if (count > batch_) return core::fail("zu viele Ausschnitte");
  // The model reads -1 to 1; padding reads -1.
  input_.resize(batch_ * scene_crop_values);
  const auto whole = crops.first(count * scene_crop_values);
  // Maps 0 to -1, 0.5 to 0 and 1 to 1, so crops are expected in the range 0 to 1.
  std::transform(whole.begin(), whole.end(), input_.begin(), [](float v) { return 2.0F * v - 1.0F; });
  std::fill(input_.begin() + static_cast<std::ptrdiff_t>(whole.size()), input_.end(), -1.0F);

  const auto start = core::SteadyClock::now();
  const auto edge = static_cast<std::int64_t>(scene_crop_edge);
  const std::array<std::int64_t, 4> shape{static_cast<std::int64_t>(batch_), 3, edge, edge};
  auto output = session_.run(input_name_, input_, shape);
  if (!output) return core::fail(std::move(output.error()));
  auto probabilities = class_one_probabilities(output->values);
  // With a batch of 8 and 3 crops, the first 3 scores stay. The minimum keeps resize from
  // inventing zero scores if the model returns fewer, so the result can be shorter than the number
  // of crops.
  probabilities.resize(std::min(count, probabilities.size()));
  return Scores{std::move(probabilities), core::saturating_elapsed(start, core::SteadyClock::now())};
}

}  // namespace veilcaster::detect
