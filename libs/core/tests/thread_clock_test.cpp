/*
 * Checks how threads are named, how exceptions leave a thread or a guarded call, and how clock
 * arithmetic behaves. Lambdas run on the spawned thread and write into locals of the test, so
 * every test joins before it reads them. The clock tests use fixed time points and a manual clock,
 * so they never wait.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <stdexcept>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/thread.hpp"

namespace veilcaster::core {
namespace {

using namespace std::chrono_literals;

TEST(Thread, LongNamesAreKeptWholeAndTruncatedForTheSystem) {
  std::string full, os;
  auto thread = spawn_named("veilcaster-pattern", [&] {
    full = current_thread_name();
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    os = buffer;
  });
  ASSERT_TRUE(thread);
  thread->join();
  EXPECT_EQ(full, "veilcaster-pattern");
  // Linux allows 15 bytes plus the terminating zero: "veilcaster-" takes 11, which leaves room for
  // "patt".
  EXPECT_EQ(os, "veilcaster-patt");
}

TEST(Thread, AnExceptionEndsOnlyItsThreadAndReachesTheOwner) {
  struct Case {
    std::function<void()> body;
    std::string text;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("kaputt"); }, "kaputt"},
      {[] { throw 7; }, "unbekannte Ausnahme"},
  };
  for (const auto& c : cases) {
    std::string seen;
    std::string seen_on;
    // The handler runs on the failing thread while its name is still set, as seen_on shows. A
    // thrown value that is no std::exception, such as 7, arrives as a fixed text.
    auto thread = spawn_named("veilcaster-test", c.body, [&](std::string_view text) {
      seen = text;
      seen_on = current_thread_name();
    });
    ASSERT_TRUE(thread);
    thread->join();
    EXPECT_EQ(seen, c.text);
    EXPECT_EQ(seen_on, "veilcaster-test");
  }
}

TEST(Thread, AGuardedCallTurnsAnExceptionIntoAnError) {
  EXPECT_EQ(call_guarded([]() -> Result<int> { return 3; }).value(), 3);
  const auto failed = call_guarded([]() -> Result<int> { throw std::length_error("zu groß"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "zu groß");
}

TEST(Thread, MainAndUnnamedThreads) {
  mark_main_thread();
  EXPECT_EQ(current_thread_name(), "main");
  std::string unnamed;
  std::thread([&] { unnamed = current_thread_name(); }).join();
  EXPECT_EQ(unnamed, "?");
}

TEST(Clock, ElapsedIsNeverNegative) {
  const TimePoint t0 = TimePoint{} + 10s;
  EXPECT_EQ(saturating_elapsed(t0, t0 + 5ms), 5ms);
  // With the arguments swapped the difference would be -5 ms, and it is clamped to zero.
  EXPECT_EQ(saturating_elapsed(t0 + 5ms, t0), Duration::zero());
}

TEST(Clock, ManualClockSleepsByAdvancing) {
  ManualClock clock;
  const auto start = clock.now();
  clock.sleep_for(40ms);
  EXPECT_EQ(clock.now() - start, 40ms);
  clock.sleep_until(start);  // a deadline in the past leaves time alone
  EXPECT_EQ(clock.now() - start, 40ms);
  clock.advance(1s);
  EXPECT_EQ(clock.elapsed_since(start), 1040ms);
  // Both sleep calls count, even the one whose deadline had passed; advance moves the time but is
  // no sleep.
  EXPECT_EQ(clock.sleeps(), 2);
}

}  // namespace
}  // namespace veilcaster::core
