/*
 * Counts ticks over windows of at least half a second and sets the rate from them: 15 ticks in 0.5
 * s give 30.
 */
#include "engine.hpp"

namespace veilcaster::engine {

void RateMeter::tick(core::TimePoint now) {
  ++count;
  const auto elapsed = core::saturating_elapsed(window_start, now);
  const float seconds = std::chrono::duration<float>(elapsed).count();
  if (seconds >= 0.5f) {
    rate = static_cast<float>(count) / seconds;
    count = 0;
    window_start = now;
  }
}

}  // namespace veilcaster::engine
