/*
 * Times a send and receive on one thread, and drop-oldest sends into a channel bounded at 2 while
 * a second thread receives.
 */
#include <benchmark/benchmark.h>

#include <thread>

#include "veilcaster/core/channel.hpp"

namespace {

using veilcaster::core::bounded;
using veilcaster::core::unbounded;

void BM_UnboundedSendRecvSameThread(benchmark::State& state) {
  auto [tx, rx] = unbounded<int>();
  for (auto _ : state) {
    (void)tx.send(1);
    benchmark::DoNotOptimize(rx.try_recv());
  }
}
BENCHMARK(BM_UnboundedSendRecvSameThread);

void BM_DropOldestCrossThread(benchmark::State& state) {
  auto [tx, rx] = bounded<int>(2);
  // Leaving the function destroys the jthread, which requests stop and joins, so the loop checks
  // the token between short receives.
  std::jthread consumer([rx = rx](std::stop_token stop) mutable {
    while (!stop.stop_requested()) (void)rx.recv_for(std::chrono::milliseconds(1));
  });
  for (auto _ : state) benchmark::DoNotOptimize(tx.send_drop_oldest(1));
}
BENCHMARK(BM_DropOldestCrossThread);

}  // namespace
