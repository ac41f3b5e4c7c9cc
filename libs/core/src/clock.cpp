#include "veilcaster/core/clock.hpp"

#include <thread>

namespace veilcaster::core {

void SystemClock::sleep_until(TimePoint deadline) { std::this_thread::sleep_until(deadline); }

SystemClock& SystemClock::instance() {
  // Never destroyed: detached capture and delay threads may still wait on it while the process
  // runs its static destructors, and a destroyed clock has lost its overriders.
  static SystemClock& clock = *new SystemClock;
  return clock;
}

TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::sleep_until(TimePoint deadline) {
  std::lock_guard lock(mutex_);
  ++sleeps_;
  if (deadline > now_) now_ = deadline;
}

void ManualClock::advance(Duration step) {
  std::lock_guard lock(mutex_);
  now_ += step;
}

void ManualClock::set(TimePoint at) {
  std::lock_guard lock(mutex_);
  now_ = at;
}

int ManualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

}  // namespace veilcaster::core
