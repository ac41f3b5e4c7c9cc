#include "veilcaster/core/detector_input_size.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace veilcaster::core {
namespace {

float base_size(Model model) {
  switch (model) {
    case Model::Fast: return 640.0f;
    case Model::Accurate: return 1024.0f;
    case Model::Max: return 1280.0f;
  }
  return 1024.0f;
}

// The rounded ratios, not 4/3, 16/9 and 7/3: their logarithms decide the snapping.
constexpr std::array<float, 9> snap_ratios{0.5625f, 0.75f, 1.0f, 1.333f, 1.778f, 2.333f, 3.0f, 4.0f, 5.5f};

// The nearest ratio in logarithmic distance; on an exact tie the earlier one stays.
float snap_ratio(float ratio) {
  const float d = std::log(ratio);
  float chosen = snap_ratios.front();
  for (float candidate : snap_ratios) {
    if (std::fabs(std::log(candidate) - d) < std::fabs(std::log(chosen) - d)) chosen = candidate;
  }
  return chosen;
}

// round() halves away from zero. The count of 32-pixel units saturates before the scaling, so no
// input can overflow the conversion (real sizes stay far below the cap).
std::uint32_t units_of_32(float value) {
  // NOLINTNEXTLINE(bugprone-integer-division): a whole number of units is wanted
  constexpr float max_units = static_cast<float>(std::numeric_limits<std::uint32_t>::max() / 32 / 2);
  const float units = std::clamp(std::round(value * 0.03125f), 1.0f, max_units);
  return static_cast<std::uint32_t>(units) * 32u;
}

}  // namespace

FrameSize detector_input_size(Model model, float width, float height) {
  const float base = base_size(model);
  // A NaN ratio keeps the first candidate.
  const float ratio = std::clamp(width / std::max(height, 1.0f), 0.5625f, 5.5f);
  const float a = snap_ratio(ratio);
  const float h0 = std::sqrt(9.0f * base * 0.0625f * base / a);
  return {units_of_32(a * h0), units_of_32(h0)};
}

}  // namespace veilcaster::core
