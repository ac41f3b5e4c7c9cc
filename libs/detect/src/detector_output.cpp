#include "veilcaster/detect/detector_output.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace veilcaster::detect {
namespace {

// A key whose integer order is the IEEE total order of the float (-NaN < -inf < -0 < +0 < NaN):
// negative values have their magnitude bits flipped so that larger magnitudes sort lower.
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Raised to 0, then lowered to 1; a coordinate that is not a number ends at 0.
float clamp_unit(float value) { return std::fmin(std::fmax(value, 0.0f), 1.0f); }

struct Candidate {
  DetectionBox box;
  std::int32_t key = 0;
};

float area(const DetectionBox& box) { return box.w * box.h; }

bool overlaps_too_much(const DetectionBox& accepted, const DetectionBox& candidate) {
  const float width = std::max(
      0.0f, std::min(accepted.x + accepted.w, candidate.x + candidate.w) - std::max(accepted.x, candidate.x));
  const float height = std::max(
      0.0f, std::min(accepted.y + accepted.h, candidate.y + candidate.h) - std::max(accepted.y, candidate.y));
  const float intersection = width * height;
  const float union_area = area(accepted) + area(candidate) - intersection;
  return union_area > 0.0f && intersection / union_area >= detector_overlap_limit;
}

}  // namespace

std::string format_shape(std::span<const std::int64_t> shape) { return fmt::format("[{}]", fmt::join(shape, ", ")); }

core::Result<std::vector<DetectionBox>> decode_detections(std::span<const float> output,
                                                          std::span<const std::int64_t> shape, float min_score,
                                                          std::span<const std::uint8_t> labels,
                                                          const DetectorMapping& mapping) {
  if (shape.size() != 3 || shape[1] <= 4 || shape[0] < 0 || shape[2] < 0 ||
      output.size() < static_cast<std::uint64_t>(shape[1]) * static_cast<std::uint64_t>(shape[2])) {
    return core::fail(fmt::format("Unerwartete Modell-Ausgabe {}", format_shape(shape)));
  }
  const auto classes = static_cast<std::size_t>(shape[1] - 4);
  const auto count = static_cast<std::size_t>(shape[2]);
  const auto row = [&](std::size_t r) { return output.subspan(r * count, count); };

  std::array<bool, 256> enabled{};
  for (std::uint8_t label : labels) enabled[label] = true;

  const auto [sx, sy, ox, oy] = mapping;
  const auto centre_x = row(0), centre_y = row(1), widths = row(2), heights = row(3);
  // Best class per candidate, row by row so that the scores are read in memory order. Only a
  // strictly greater score replaces the best so far: the first maximum wins, and a score of 0
  // or less never replaces the start value (class 0 at 0.0).
  std::vector<float> best(count, 0.0f);
  std::vector<std::uint32_t> best_class(count, 0);
  for (std::size_t k = 0; k < classes; ++k) {
    const auto scores = row(4 + k);
    for (std::size_t j = 0; j < count; ++j) {
      if (scores[j] > best[j]) {
        best[j] = scores[j];
        best_class[j] = static_cast<std::uint32_t>(k);
      }
    }
  }

  std::vector<Candidate> kept;
  for (std::size_t j = 0; j < count; ++j) {
    if (min_score > best[j] || best_class[j] >= detector_label_count || !enabled[best_class[j]]) continue;

    const float left = clamp_unit((centre_x[j] - widths[j] / 2) * sx + ox);
    const float right = clamp_unit((centre_x[j] + widths[j] / 2) * sx + ox);
    const float top = clamp_unit((centre_y[j] - heights[j] / 2) * sy + oy);
    const float bottom = clamp_unit((centre_y[j] + heights[j] / 2) * sy + oy);
    const DetectionBox box{best[j], left, top, right - left, bottom - top, static_cast<std::uint8_t>(best_class[j])};
    kept.push_back({box, total_order_key(best[j])});
  }

  std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.key > b.key; });

  std::vector<DetectionBox> accepted;
  for (const auto& candidate : kept) {
    const bool suppressed = std::any_of(accepted.begin(), accepted.end(), [&](const DetectionBox& other) {
      return other.label == candidate.box.label && overlaps_too_much(other, candidate.box);
    });
    if (!suppressed) accepted.push_back(candidate.box);
  }
  return accepted;
}

}  // namespace veilcaster::detect
