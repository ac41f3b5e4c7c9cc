/*
 * Checks that HeapTrimmer runs its callback repeatedly on another thread and that destroying it
 * ends the calls promptly.
 */
#include "veilcaster/core/heap_trimmer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace veilcaster::core {
namespace {

using namespace std::chrono_literals;

TEST(HeapTrimmer, ReleasesAtItsIntervalAndStopsWhenDestroyed) {
  std::atomic<int> calls{0};
  {
    const HeapTrimmer trimmer([&] { ++calls; }, 10ms);
    // Polls for at most 500 x 10 ms = 5 s, so a trimmer that does not run fails the check below
    // instead of hanging the test.
    for (int waited = 0; calls.load() < 3 && waited < 500; ++waited) std::this_thread::sleep_for(10ms);
  }
  const int at_destruction = calls.load();
  EXPECT_GE(at_destruction, 3);
  // Five intervals long, enough for a surviving thread to show itself.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls.load(), at_destruction);  // nothing runs after the trimmer is gone
}

TEST(HeapTrimmer, DestroyedBeforeItsFirstIntervalNeverReleasesAndDoesNotWaitForIt) {
  std::atomic<int> calls{0};
  auto trimmer = std::make_unique<HeapTrimmer>([&] { ++calls; }, std::chrono::hours(1));
  trimmer.reset();  // returns without waiting out the hour
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
}  // namespace veilcaster::core
