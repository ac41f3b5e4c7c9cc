/*
 * Converts a frame rate to a period in nanoseconds, then to 100 ns units.
 */
#include "veilcaster/camera/pacing.hpp"

#include <cmath>

namespace veilcaster::camera {

std::chrono::nanoseconds frame_interval(float frames_per_second) {
  // Single precision shows in the result: 30 fps gives 33,333,335 ns, not 33,333,333.
  const float seconds = 1.0f / frames_per_second;
  return std::chrono::nanoseconds(std::llround(static_cast<double>(seconds) * 1e9));
}

std::int64_t sample_duration_100ns(std::chrono::nanoseconds interval) { return interval.count() / 100; }

}  // namespace veilcaster::camera
