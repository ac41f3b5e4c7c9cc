#include "veilcaster/detect/detector.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "veilcaster/core/log.hpp"

namespace veilcaster::detect {
namespace {

constexpr const char* log_target = "veilcaster_detect";

}  // namespace

Detector::Detector(InferenceSession session, std::uint8_t model, std::int32_t width, std::int32_t height)
    : session_(std::move(session)),
      input_name_(session_.first_input_name()),
      width_(width),
      height_(height),
      model_(model) {}

core::Result<Detector> Detector::load(std::uint8_t model, std::int32_t width, std::int32_t height,
                                      const std::filesystem::path& path) {
  auto session = build_session(path, {});
  if (!session) return std::unexpected(std::move(session.error()));
  Detector detector(std::move(*session), model, width, height);
  VC_LOG_INFO(log_target, "NSFW-Modell geladen: {} ({})", path.string(), detector.input_name_);

  // The first run sets up the session's buffers; doing it now keeps that cost off the first frame.
  const auto pixels = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  (void)detector.detect(std::vector<float>(3 * pixels, 0.0f), 0.0f, {}, {1, 1, 0, 0});
  return detector;
}

core::Result<Detector::Detections> Detector::detect(std::vector<float> tensor, float min_score,
                                                    std::span<const std::uint8_t> labels,
                                                    const DetectorMapping& mapping, const RunStop* stop) {
  const auto start = core::SteadyClock::now();
  const std::array<std::int64_t, 4> shape{1, 3, height_, width_};
  // The runtime refuses a list that is too short but would silently read the front of one that is
  // too long, which is a picture of another size: refuse that too.
  const auto expected = std::size_t{3} * static_cast<std::size_t>(std::max(width_, 0)) *
                        static_cast<std::size_t>(std::max(height_, 0));
  if (tensor.size() > expected) {
    return core::fail(fmt::format("Eingabe: {} Werte statt {}", tensor.size(), expected));
  }
  auto output = session_.run(input_name_, tensor, shape, stop);
  if (!output) return std::unexpected(std::move(output.error()));
  const auto inference = core::saturating_elapsed(start, core::SteadyClock::now());

  auto boxes = decode_detections(output->values, output->shape, min_score, labels, mapping);
  if (!boxes) return std::unexpected(std::move(boxes.error()));
  VC_LOG_TRACE(log_target, "Modell-Ausgabe {}", format_shape(output->shape));
  return Detections{std::move(*boxes), inference};
}

}  // namespace veilcaster::detect
