#pragma once
// The size of the scaled picture the body-part detector sees.
//
// The picture's aspect ratio is snapped to one of nine fixed ratios and the pixel count is kept
// near that of a 16:9 picture as wide as the model's base size, so each model meets at most nine
// input sizes. Both sides are multiples of 32 and at least 32.

#include "veilcaster/core/settings.hpp"

namespace veilcaster::core {

// Pure; never fails. Every step is computed in 32-bit floats so the result is the same on every
// machine: a height below 1 counts as 1, and the ratio is clamped to 0.5625..5.5.
FrameSize detector_input_size(Model model, float width, float height);

}  // namespace veilcaster::core
