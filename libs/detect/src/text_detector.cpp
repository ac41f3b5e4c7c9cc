/*
 * Runs the text detection model at one fixed input size and returns its probability map with the
 * time taken. load finds the model file, builds a session for batch 1 and the given height and
 * width, and does one warm-up run whose result is ignored. After that, run takes just tensors of
 * exactly that size.
 */
#include "veilcaster/detect/text_detector.hpp"

#include <array>

#include "veilcaster/core/log.hpp"
#include "veilcaster/detect/model_files.hpp"

namespace veilcaster::detect {
namespace {
constexpr std::string_view log_target = "veilcaster_detect::text";
}

// The input name is read from session_, since the parameter has already been moved from; session_
// must therefore stay declared before input_name_.
TextDetector::TextDetector(InferenceSession session, std::uint32_t width, std::uint32_t height)
    : session_(std::move(session)), input_name_(session_.first_input_name()), width_(width), height_(height) {}

core::Result<TextDetector> TextDetector::load(std::uint32_t width, std::uint32_t height) {
  const auto path = find_model(text_detector_file);
  if (!path) return core::fail(model_not_found_error(text_detector_file));
  auto session = build_session(*path, {{"DynamicDimension.0", 1},
                                       {"DynamicDimension.1", std::int64_t{height}},
                                       {"DynamicDimension.2", std::int64_t{width}}});
  if (!session) return core::fail(std::move(session.error()));

  TextDetector detector(std::move(*session), width, height);
  VC_LOG_INFO(log_target, "Text-Erkennung geladen: {} ({}×{})", path->string(), width, height);
  (void)detector.run(std::vector<float>(3 * std::size_t{width} * height, 0.0F));  // warm-up
  return detector;
}

core::Result<ProbabilityMap> TextDetector::run(std::span<const float> tensor, std::vector<float> map_room) {
  const std::size_t pixels = std::size_t{width_} * height_;
  if (tensor.size() != 3 * pixels) return core::fail("falsche Eingabegröße");

  const auto start = core::SteadyClock::now();
  // Batch, channels, height, width: the same order in which load fixes the dimensions, so height
  // comes before width.
  const std::array<std::int64_t, 4> shape{1, 3, std::int64_t{height_}, std::int64_t{width_}};
  auto output = session_.run(input_name_, tensor, shape, nullptr, std::move(map_room));
  if (!output) return core::fail(std::move(output.error()));
  // The map comes from a model file, which is outside input: whoever reads it relies on one
  // value per input pixel.
  if (output->values.size() < pixels) {
    return core::fail(fmt::format("Unerwartete Modell-Ausgabe: {} Werte statt {}", output->values.size(), pixels));
  }
  // A larger output is passed on whole; the values beyond one per pixel are not cut off.
  return ProbabilityMap{std::move(output->values), core::saturating_elapsed(start, core::SteadyClock::now())};
}

}  // namespace veilcaster::detect
