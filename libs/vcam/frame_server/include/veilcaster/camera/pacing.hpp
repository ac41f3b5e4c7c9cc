#pragma once
// Pacing of the camera's samples: at least one frame interval apart, a late request served at
// once, and no burst to make up for requests that came slowly. Platform-free.

#include <chrono>
#include <cstdint>

namespace veilcaster::camera {

// 1 / fps computed in single precision, rounded to whole nanoseconds (33,333,335 ns at 30).
std::chrono::nanoseconds frame_interval(float frames_per_second);

// The interval in 100-nanosecond units, truncated (333,333 at 30).
std::int64_t sample_duration_100ns(std::chrono::nanoseconds interval);

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  FramePacer(std::chrono::nanoseconds interval, Clock::time_point start) : interval_(interval), next_(start) {}

  // The earliest moment the next sample may go out; the caller sleeps until then when it lies ahead.
  Clock::time_point deadline() const { return next_; }

  // Called once the wait is over, with the clock read again.
  void sample_due(Clock::time_point now) { next_ = (now > next_ ? now : next_) + interval_; }

 private:
  std::chrono::nanoseconds interval_;
  Clock::time_point next_;
};

}  // namespace veilcaster::camera
