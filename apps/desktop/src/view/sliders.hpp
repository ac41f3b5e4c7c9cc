#pragma once
// The five settings sliders: a knob position on the track (0 the left end, 1 the right end)
// becomes a setting value, and the stored value gives the knob's position back.

#include <array>
#include <cstdint>
#include <memory>

#include "veilcaster/core/settings.hpp"

namespace veilcaster::view {

enum class SliderKind : std::uint8_t { Threshold = 0, Strength = 1, Hold = 2, Padding = 3, Delay = 4 };

// The stream-delay steps in whole seconds; the first switches the delay off.
inline constexpr std::array<std::uint32_t, 14> kDelaySteps{0, 1, 2, 3, 5, 10, 15, 20, 30, 45, 60, 75, 90, 120};

// A slider track's last laid-out rectangle in window pixels, written while the track is laid
// out and read when a press or a drag turns a pointer position into a knob position.
struct TrackBounds {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// One per slider kind, owned by the main view; the bounds are shared with the track that
// writes them.
struct SliderDrag {
  SliderKind kind = SliderKind::Threshold;
  std::shared_ptr<TrackBounds> bounds = std::make_shared<TrackBounds>();
};

// The pointer's place on a track as a position: clamped to 0..1, a track narrower than one
// pixel counts as one pixel wide.
float track_position(float pointer_x, float track_x, float track_width);

// Writes the kind's setting for the position. Positions outside 0..1 count as the nearer end
// and a NaN as the left end, so no value leaves its range.
void apply_slider(core::Settings& settings, SliderKind kind, float position);

// Where the knob of the kind stands for the stored value, clamped to 0..1.
float slider_position(const core::Settings& settings, SliderKind kind);

}  // namespace veilcaster::view
