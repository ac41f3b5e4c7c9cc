/*
 * Passes one result between two threads under a shared mutex, where the flags taken and abandoned
 * settle whether the handover happened. Both are set only by the waiting side, so the two ends
 * cannot disagree.
 */
#include "open_handover.hpp"

namespace veilcaster::media {

OpenHandover::OpenHandover() : state_(std::make_shared<State>()) {}

OpenHandover::Offer::~Offer() {
  // A moved-from Offer has no state and must not report the thread as ended.
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->ended = true;
  state_->changed.notify_all();
}

bool OpenHandover::Offer::offer(core::Status result) {
  std::unique_lock lock(state_->mutex);
  if (state_->abandoned) return false;
  state_->result = std::move(result);
  state_->changed.notify_all();
  state_->changed.wait(lock, [&] { return state_->taken || state_->abandoned; });
  return state_->taken;
}

OpenHandover::Outcome OpenHandover::wait_until(core::TimePoint deadline) {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_until(lock, deadline, [&] { return state_->result.has_value() || state_->ended; });
  if (state_->result) {
    state_->taken = true;
    state_->changed.notify_all();
    return std::move(*state_->result);
  }
  state_->abandoned = true;
  state_->changed.notify_all();
  if (state_->ended) return Ended{};
  return TimedOut{};
}

}  // namespace veilcaster::media
