#include "veilcaster/media/pacing.hpp"

#include <algorithm>
#include <cmath>

namespace veilcaster::media {

core::Duration capture_interval(std::uint32_t fps) {
  // The quotient is taken in single precision on purpose: its rounding is what gives 33,333,335 ns
  // rather than 33,333,333 ns at 30 fps.
  const float seconds = 1.0f / static_cast<float>(std::max<std::uint32_t>(fps, 1));
  return core::Duration(std::llround(static_cast<double>(seconds) * 1e9));
}

void SleepPacer::wait() {
  deadline_ += interval_;
  const core::TimePoint now = clock_.now();
  if (now > deadline_) {
    deadline_ = now;  // behind: take the next picture at once, without catching up
    return;
  }
  clock_.sleep_until(deadline_);
}

}  // namespace veilcaster::media
