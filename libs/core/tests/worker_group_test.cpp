/*
 * Runs real threads through a worker group and checks when waiting for them ends, how a stop
 * reaches them and what happens to threads that outlive a wait. Most threads block on a future or
 * poll a stop token, so the test decides when they end. The 20 ms waits are expected to run out,
 * while the 30 s ones are only a ceiling and return as soon as the threads are gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <utility>

#include "veilcaster/core/thread.hpp"
#include "veilcaster/core/worker_group.hpp"

namespace veilcaster::core {
namespace {

using namespace std::chrono_literals;

// Sets its flag when destroyed: shows when a thread's captures are gone.
struct ReleaseFlag {
  // Shared, so a test can still read the flag after the object holding it is destroyed.
  std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
  ReleaseFlag() = default;
  // Marks the source as moved from, so only the last holder sets the flag. The source's pointer is
  // null by then, and its destructor must not follow it.
  ReleaseFlag(ReleaseFlag&& other) noexcept : released(std::move(other.released)) { other.moved_from = true; }
  ~ReleaseFlag() {
    if (!moved_from) released->store(true);
  }
  bool moved_from = false;
};

TEST(WorkerGroup, WaitEndsOnlyWhenEveryThreadAndItsCapturesAreGone) {
  WorkerGroup group;
  std::promise<void> release_first, release_second;
  ReleaseFlag flag;
  // Copied before the flag moves into the lambda, which leaves `flag.released` null.
  auto released = flag.released;
  ASSERT_TRUE(group.spawn("veilcaster-test-a",
                          [go = release_first.get_future(), flag = std::move(flag)]() mutable { go.wait(); }));
  ASSERT_TRUE(group.spawn("veilcaster-test-b", [go = release_second.get_future()]() mutable { go.wait(); }));
  EXPECT_EQ(group.running(), 2u);
  EXPECT_FALSE(group.wait_for(20ms));

  release_first.set_value();
  EXPECT_FALSE(group.wait_for(20ms));  // the second still runs
  release_second.set_value();
  ASSERT_TRUE(group.wait_for(30s));
  EXPECT_EQ(group.running(), 0u);
  EXPECT_TRUE(released->load()) << "the wait ended before the thread's captures were released";
}

TEST(WorkerGroup, AThrowingThreadReleasesItsCapturesBeforeItsOwnerHearsAndThenStopsCounting) {
  WorkerGroup group;
  ReleaseFlag flag;
  auto released = flag.released;
  std::promise<bool> released_when_told;
  // The callback reads the flag at the moment it is told of the exception, so true means the
  // throwing lambda was already destroyed.
  ASSERT_TRUE(group.spawn(
      "veilcaster-test", [flag = std::move(flag)] { throw std::runtime_error("kaputt"); },
      [&](std::string_view) { released_when_told.set_value(released->load()); }));
  EXPECT_TRUE(released_when_told.get_future().get());
  EXPECT_TRUE(group.wait_for(30s));
}

TEST(WorkerGroup, ThreadsStartedFromInsideCountAndSeeTheStop) {
  WorkerGroup group;
  std::promise<void> inner_started;
  // The group is captured by copy, yet the stop and the waits below go through the original and
  // must still reach the inner thread.
  ASSERT_TRUE(group.spawn("veilcaster-test-outer", [group, &inner_started]() mutable {
    const std::stop_token stop = group.stop_token();
    (void)group.spawn("veilcaster-test-inner", [stop, &inner_started] {
      inner_started.set_value();
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    });
  }));
  // Without this wait the checks could run before the inner thread exists.
  inner_started.get_future().wait();
  EXPECT_FALSE(group.wait_for(20ms)) << "the inner thread runs until it is told to stop";
  group.request_stop();
  EXPECT_TRUE(group.wait_for(30s));
}

TEST(WorkerGroup, AnEmptyGroupHasNothingToWaitFor) {
  const WorkerGroup group;
  EXPECT_TRUE(group.wait_for(0ms));
  EXPECT_FALSE(group.stop_token().stop_requested());
}

TEST(OutlivedWorkers, AreNotedAndCanStillBeJoined) {
  WorkerGroup group;
  std::promise<void> release;
  ASSERT_TRUE(group.spawn("veilcaster-test-late", [go = release.get_future()]() mutable { go.wait(); }));
  ASSERT_FALSE(group.wait_for(20ms));
  // From here the thread is waited for through free functions that take no group.
  note_outlived_workers(group);
  EXPECT_TRUE(workers_outlived());
  EXPECT_FALSE(wait_for_outlived_workers(20ms)) << "the noted thread still runs";
  release.set_value();
  EXPECT_TRUE(wait_for_outlived_workers(30s));
}

TEST(KeepUntilExit, HoldsAReferenceForGood) {
  auto object = std::make_shared<int>(7);
  // Watches without owning: after the move, only a reference kept by `keep_until_exit` can stop it
  // from expiring.
  const std::weak_ptr<int> watch = object;
  keep_until_exit(std::move(object));
  EXPECT_FALSE(watch.expired());
}

}  // namespace
}  // namespace veilcaster::core
