/*
 * Converts between knob positions and setting values, in both directions. Each formula in
 * apply_slider has its inverse in slider_position, and a changed range must be changed in both, or
 * the knob jumps away from where it was dropped. A stored value outside a slider's range puts the
 * knob at the nearer end without being altered.
 */
#include "view/sliders.hpp"

#include <algorithm>
#include <cmath>

namespace veilcaster::view {
namespace {

constexpr std::uint32_t kLastDelayStep = kDelaySteps.size() - 1;

float clamp_position(float position) {
  // Tested first because std::clamp would hand a NaN back unchanged.
  if (std::isnan(position)) return 0.0f;
  return std::clamp(position, 0.0f, 1.0f);
}

// The step whose range holds the delay: each range starts one second above the previous step.
std::uint32_t delay_step(std::uint32_t delay_ms) {
  for (std::uint32_t step = 0; step < kLastDelayStep; ++step) {
    // 4500 ms is not below 4000 but below 6000, so it counts as the 5 second step, index 4.
    if (delay_ms < (kDelaySteps[step] + 1) * 1000) return step;
  }
  return kLastDelayStep;
}

}  // namespace

float track_position(float pointer_x, float track_x, float track_width) {
  return clamp_position((pointer_x - track_x) / std::max(track_width, 1.0f));
}

void apply_slider(core::Settings& settings, SliderKind kind, float position) {
  const float p = clamp_position(position);
  switch (kind) {
    case SliderKind::Threshold: settings.threshold = p * 0.7f + 0.15f; break;
    case SliderKind::Strength: settings.strength = p; break;
    // Spans 100 to 2000 ms; the middle gives 1050.
    case SliderKind::Hold: settings.hold_ms = static_cast<std::uint32_t>(std::lround(p * 1900.0f + 100.0f)); break;
    case SliderKind::Padding: settings.censor_area = p * 5.0f; break;
    case SliderKind::Delay: {
      // Snaps to the nearest step: 0.5 of 13 is 6.5, rounded to index 7, so 20000 ms.
      const auto step = static_cast<std::size_t>(std::lround(p * static_cast<float>(kLastDelayStep)));
      settings.stream_delay_ms = kDelaySteps[step] * 1000;
      break;
    }
  }
}

float slider_position(const core::Settings& settings, SliderKind kind) {
  switch (kind) {
    case SliderKind::Threshold: return clamp_position((settings.threshold - 0.15f) / 0.7f);
    case SliderKind::Strength: return clamp_position(settings.strength);
    case SliderKind::Hold: return clamp_position((static_cast<float>(settings.hold_ms) - 100.0f) / 1900.0f);
    case SliderKind::Padding: return clamp_position(settings.censor_area / 5.0f);
    case SliderKind::Delay:
      return static_cast<float>(delay_step(settings.stream_delay_ms)) / static_cast<float>(kLastDelayStep);
  }
  return 0.0f;
}

}  // namespace veilcaster::view
