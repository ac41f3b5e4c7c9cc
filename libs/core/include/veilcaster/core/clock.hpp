#pragma once
// Monotonic time. Durations between two readings are never negative: when the later reading
// lies before the earlier one, the duration is 0.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace veilcaster::core {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using Duration = std::chrono::nanoseconds;

// `later - earlier`, or 0 when `later` lies before `earlier`.
inline Duration saturating_elapsed(TimePoint earlier, TimePoint later) {
  return later > earlier ? std::chrono::duration_cast<Duration>(later - earlier) : Duration::zero();
}

// A duration in milliseconds as a 32-bit float, as statistics show it.
inline float to_milliseconds(Duration d) { return std::chrono::duration<float, std::milli>(d).count(); }

// A clock that code with timing rules takes, so tests can drive time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual void sleep_until(TimePoint deadline) = 0;
  void sleep_for(Duration duration) { sleep_until(now() + duration); }
  Duration elapsed_since(TimePoint earlier) const { return saturating_elapsed(earlier, now()); }
};

// The real monotonic clock.
class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return SteadyClock::now(); }
  void sleep_until(TimePoint deadline) override;
  static SystemClock& instance();
};

// A clock for tests: time stands still until advanced. `sleep_until` moves time forward to the
// deadline at once (the sleeper never waits for real), and counts the sleeps.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1)) : now_(start) {}
  TimePoint now() const override;
  void sleep_until(TimePoint deadline) override;
  void advance(Duration step);
  void set(TimePoint at);
  int sleeps() const;

 private:
  mutable std::mutex mutex_;
  TimePoint now_;
  int sleeps_ = 0;
};

}  // namespace veilcaster::core
