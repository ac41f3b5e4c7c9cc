#pragma once
// Detached threads that their owner can tell to stop and wait for, for a bounded time, without
// joining them. A thread counts as running until its body has returned and everything the body
// captured is released, so once the wait succeeds none of them still holds a shared object.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/core/thread.hpp"

namespace veilcaster::core {

class WorkerGroup {
 public:
  WorkerGroup();
  // Copies share the group: a thread may start more threads into the group it runs in.

  // Starts `body` on a detached thread named `name`, counted in this group. An exception that
  // ends the body is handled as spawn_named says.
  template <class F, class OnException = EndQuietly>
  Status spawn(std::string name, F&& body, OnException on_exception = {}) {
    using Body = std::optional<std::decay_t<F>>;
    return spawn_detached(
        std::move(name),
        [count = Count(state_), body = Body(std::forward<F>(body))]() mutable {
          // Its captures go before the thread stops counting, also when it throws.
          struct Release {
            Body& body;
            ~Release() { body.reset(); }
          } release{body};
          (*body)();
        },
        std::move(on_exception));
  }

  // Asks the group's threads to stop at their next check of `stop_token()`.
  void request_stop();
  std::stop_token stop_token() const;

  // Waits until no thread of the group runs, at most `timeout`; true when none runs.
  bool wait_for(Duration timeout) const;
  std::size_t running() const;

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable ended;
    std::size_t running = 0;
    std::stop_source stop;
  };

  // One running thread: counted from before the thread starts until its closure is gone.
  class Count {
   public:
    explicit Count(std::shared_ptr<State> state);
    Count(Count&& other) noexcept : state_(std::move(other.state_)) {}
    Count& operator=(Count&&) = delete;
    Count(const Count&) = delete;
    ~Count();

   private:
    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_;
};

// Noted by an owner that stopped waiting for the threads of `group` while they still ran; the
// group is kept until the process is gone. The program then ends without its static
// destructors: those of the libraries the threads may still be inside (the inference runtime,
// the GPU driver) would tear their state down under them.
void note_outlived_workers(WorkerGroup group);
bool workers_outlived();
// Waits, at most `timeout`, until no thread of a noted group runs; true when none runs. For a
// process that joins them before its static destructors instead of ending without those.
bool wait_for_outlived_workers(Duration timeout);

// Keeps `object` alive until the process is gone: it is never released, not even by the static
// destructors at exit. For what a detached thread that outlived its owner may still use.
void keep_until_exit(std::shared_ptr<const void> object);

}  // namespace veilcaster::core
