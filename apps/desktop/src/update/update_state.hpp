#pragma once
// The update state that the main view owns: written by the update workers, read by the user
// interface. Every access copies or replaces the whole value under the cell's lock.

#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "veilcaster/updater/update_info.hpp"

namespace veilcaster::update {

struct Idle {};
struct Checking {};
struct UpToDate {};
struct Available {
  updater::UpdateInfo info;
};
struct Downloading {
  float fraction = 0;  // 0 to 1
};
struct Installing {};
struct Restarting {};  // the installer runs; the program quits at the next periodic tick
struct Failed {
  std::string text;  // the one-line error chain
};

using UpdateState = std::variant<Idle, Checking, UpToDate, Available, Downloading, Installing, Restarting, Failed>;

class UpdateCell {
 public:
  UpdateState copy() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void store(UpdateState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }
  // A check's result. Two checks can run at once, and the offer of the first may already have
  // been taken: a result never replaces Downloading, Installing or Restarting, or the program
  // would not quit for an installer it started, or would offer a second download. False when
  // the result was dropped.
  bool store_check_result(UpdateState result) {
    std::lock_guard lock(mutex_);
    if (std::holds_alternative<Downloading>(state_) || std::holds_alternative<Installing>(state_) ||
        std::holds_alternative<Restarting>(state_))
      return false;
    state_ = std::move(result);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  UpdateState state_ = Idle{};
};

using SharedUpdateCell = std::shared_ptr<UpdateCell>;

}  // namespace veilcaster::update
