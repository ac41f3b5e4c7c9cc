#pragma once
// The handover of an open result from a capture thread to the starter that waits for it.
//
// The handover completes only when the starter takes the result: a thread whose starter has
// given up (timed out) learns so from `offer` and closes what it opened instead of capturing.
// So a late open never runs next to the fallback the starter chose meanwhile.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::media {

class OpenHandover {
  struct State;

 public:
  // The capture thread's end. Dropping it without an offer tells the starter the thread ended.
  class Offer {
   public:
    explicit Offer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Offer(Offer&&) noexcept = default;
    Offer& operator=(Offer&&) noexcept = default;
    ~Offer();
    // Hands the result over and waits until the starter takes it or has given up; true when taken.
    bool offer(core::Status result);

   private:
    std::shared_ptr<State> state_;
  };

  struct TimedOut {};
  struct Ended {};
  using Outcome = std::variant<core::Status, TimedOut, Ended>;

  OpenHandover();
  Offer make_offer() const { return Offer(state_); }
  // Waits until `deadline` for the result. Unless a result is taken, the starter has given up
  // for good and a later offer is refused.
  Outcome wait_until(core::TimePoint deadline);

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<core::Status> result;
    bool taken = false;
    bool abandoned = false;
    bool ended = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace veilcaster::media
