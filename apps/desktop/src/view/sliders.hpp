#pragma once
// The five settings sliders: a knob position on the track (0 the left end, 1 the right end)
// becomes a setting value, and the stored value gives the knob's position back.

#include <array>
#include <cstdint>

#include "veilcaster/core/settings.hpp"

namespace veilcaster::view {

enum class SliderKind : std::uint8_t { Threshold = 0, Strength = 1, Hold = 2, Padding = 3, Delay = 4 };

// The stream-delay steps in whole seconds; the first switches the delay off.
inline constexpr std::array<std::uint32_t, 14> kDelaySteps{0, 1, 2, 3, 5, 10, 15, 20, 30, 45, 60, 75, 90, 120};

// The pointer's place on a track as a position: clamped to 0..1, a track narrower than one
// pixel counts as one pixel wide.
float track_position(float pointer_x, float track_x, float track_width);

// Writes the kind's setting for the position. Positions outside 0..1 count as the nearer end
// and a NaN as the left end, so no value leaves its range.
void apply_slider(core::Settings& settings, SliderKind kind, float position);

// Where the knob of the kind stands for the stored value, clamped to 0..1.
float slider_position(const core::Settings& settings, SliderKind kind);

}  // namespace veilcaster::view
