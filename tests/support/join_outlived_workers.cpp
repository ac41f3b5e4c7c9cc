// Part of every test program that runs an engine: at its end the program waits for the worker
// threads an engine teardown stopped waiting for. They may still be inside the inference runtime
// or the GPU driver, whose static destructors would otherwise run under them at exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "veilcaster/core/worker_group.hpp"

namespace {

// Longer than the slowest model run a test starts on purpose; a thread that is still running
// then hangs, and the program says so.
constexpr auto kJoinLimit = std::chrono::minutes(3);

class JoinOutlivedWorkers : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!veilcaster::core::workers_outlived()) return;
    if (veilcaster::core::wait_for_outlived_workers(kJoinLimit)) return;
    std::fprintf(stderr, "worker threads still running %lld s after the tests ended\n",
                 static_cast<long long>(std::chrono::seconds(kJoinLimit).count()));
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }
};

[[maybe_unused]] ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(
    new JoinOutlivedWorkers);

}  // namespace
