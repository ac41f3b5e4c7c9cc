#pragma once
// The primary display's bounds, for centring a window; none when the platform reports none.

#include <cmath>
#include <optional>

#include "shell/window_size.hpp"

namespace veilcaster {

std::optional<RectF> primary_display();

// Window geometry is whole logical pixels; fractions round to the nearest.
inline int whole_pixels(float value) { return static_cast<int>(std::lround(value)); }

}  // namespace veilcaster
