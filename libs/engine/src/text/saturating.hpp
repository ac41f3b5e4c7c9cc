#pragma once
// Float to integer conversions that saturate: not a number gives 0, values beyond the range
// give its nearest end.

#include <cmath>
#include <cstdint>
#include <limits>

namespace veilcaster::engine {

template <class Int>
Int saturating_cast(float value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<float>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  if (value >= static_cast<float>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// Rounded to the nearest integer, halves away from zero, then saturated.
template <class Int>
Int round_saturating(float value) {
  return saturating_cast<Int>(std::round(value));
}

}  // namespace veilcaster::engine
