/*
 * Counts running workers in a state that the group and its Count objects share, so a worker can
 * still sign off after the group object is gone. Stopping is only a request; waiting watches the
 * count fall to zero. Groups whose workers outlast their owner are put in a process-wide list,
 * where a last wait can find them.
 */
#include "veilcaster/core/worker_group.hpp"

#include <atomic>
#include <vector>

namespace veilcaster::core {

WorkerGroup::WorkerGroup() : state_(std::make_shared<State>()) {}

WorkerGroup::Count::Count(std::shared_ptr<State> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->running;
}

WorkerGroup::Count::~Count() {
  // A moved-from shared pointer is empty, and then there is no count to give back.
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  --state_->running;
  state_->ended.notify_all();
}

void WorkerGroup::request_stop() { state_->stop.request_stop(); }

std::stop_token WorkerGroup::stop_token() const { return state_->stop.get_token(); }

bool WorkerGroup::wait_for(Duration timeout) const {
  std::unique_lock lock(state_->mutex);
  // The count is checked before sleeping, so an idle group returns true at once.
  return state_->ended.wait_for(lock, timeout, [&] { return state_->running == 0; });
}

std::size_t WorkerGroup::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

namespace {
std::atomic<bool> outlived{false};

struct OutlivedGroups {
  std::mutex mutex;
  std::vector<WorkerGroup> groups;
};

// Never destroyed: the threads of its groups may end while the process runs its static destructors.
OutlivedGroups& outlived_groups() {
  static OutlivedGroups& groups = *new OutlivedGroups;
  return groups;
}
}  // namespace

void note_outlived_workers(WorkerGroup group) {
  auto& noted = outlived_groups();
  {
    std::lock_guard lock(noted.mutex);
    noted.groups.push_back(std::move(group));
  }
  // Set after the group is listed, so whoever reads true also finds the group. Nothing sets it
  // back, even once the workers have ended.
  outlived.store(true);
}

bool workers_outlived() { return outlived.load(); }

bool wait_for_outlived_workers(Duration timeout) {
  std::vector<WorkerGroup> groups;
  {
    auto& noted = outlived_groups();
    std::lock_guard lock(noted.mutex);
    // Waiting on a copy leaves the mutex free for note_outlived_workers; groups noted from here on
    // are not waited for.
    groups = noted.groups;
  }
  // One deadline covers the whole list, so the timeout does not start afresh for each group.
  const TimePoint deadline = SteadyClock::now() + timeout;
  for (const auto& group : groups) {
    if (!group.wait_for(saturating_elapsed(SteadyClock::now(), deadline))) return false;
  }
  return true;
}

void keep_until_exit(std::shared_ptr<const void> object) {
  // Both are reached through references that nothing ever destroys.
  static std::mutex& mutex = *new std::mutex;
  static auto& kept = *new std::vector<std::shared_ptr<const void>>;
  std::lock_guard lock(mutex);
  kept.push_back(std::move(object));
}

}  // namespace veilcaster::core
