#pragma once
// How capture threads keep to their frame rate.

#include <cstdint>
#include <utility>

#include "veilcaster/core/clock.hpp"

namespace veilcaster::media {

// 1 / max(fps, 1) seconds, computed in single precision and rounded to the nearest nanosecond:
// 33,333,335 ns at 30 fps, 16,666,668 ns at 60 fps, 1 s at 0 fps.
core::Duration capture_interval(std::uint32_t fps);

// Pacing by sleeping: the first picture is taken at once, each next one an interval after the
// previous deadline. A thread that has fallen behind takes its next picture at once and carries
// on from there; it never takes a burst of pictures to catch up.
class SleepPacer {
 public:
  SleepPacer(core::Clock& clock, core::Duration interval, core::TimePoint start)
      : clock_(clock), interval_(interval), deadline_(start) {}

  // Call after each picture, delivered or failed; returns when the next one is due.
  void wait();
  core::TimePoint deadline() const { return deadline_; }

 private:
  core::Clock& clock_;
  core::Duration interval_;
  core::TimePoint deadline_;
};

// Pacing by deadline with the newest picture held: pictures arrive whenever the source has
// them; the newest one is held, and delivered once its deadline has passed. After a delivery the
// deadline moves one interval on, or, when the delivery came more than one interval late, one
// interval past the current time. `Picture` must be default-constructible.
template <class Picture>
class HeldPicturePacer {
 public:
  HeldPicturePacer(core::Duration interval, core::TimePoint start) : interval_(interval), deadline_(start) {}

  // A newer picture replaces the one held.
  void hold(Picture picture) {
    held_ = std::move(picture);
    holding_ = true;
  }
  bool holding() const { return holding_; }
  // Forgets the held picture (after a failure, its pixels may be gone).
  void drop() {
    held_ = Picture{};
    holding_ = false;
  }
  // Until when a thread holding a picture may wait for a newer one.
  core::TimePoint deadline() const { return deadline_; }

  // When the deadline has passed and a picture is held, hands it to `deliver`, then moves the
  // deadline. Returns whether a picture was delivered.
  template <class Deliver>
  bool deliver_if_due(core::Clock& clock, Deliver&& deliver) {
    if (!holding_ || clock.now() < deadline_) return false;
    Picture picture = std::exchange(held_, Picture{});
    holding_ = false;
    std::forward<Deliver>(deliver)(std::move(picture));
    const core::TimePoint now = clock.now();
    deadline_ = core::saturating_elapsed(deadline_, now) <= interval_ ? deadline_ + interval_ : now + interval_;
    return true;
  }

 private:
  core::Duration interval_;
  core::TimePoint deadline_;
  // A flag beside a default-constructed picture rather than an optional: GCC 12 misreads an
  // optional of a trivial type here as used uninitialised.
  Picture held_{};
  bool holding_ = false;
};

}  // namespace veilcaster::media
