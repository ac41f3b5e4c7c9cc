/*
 * Picks one ready core at random, so an early index gets no preference, or blocks until one is
 * ready or the deadline passes.
 */
#include "veilcaster/core/channel.hpp"

#include <random>

namespace veilcaster::core {
namespace {

// Needs a bound of at least 1, since 0 - 1 would wrap.
std::size_t random_below(std::size_t bound) {
  thread_local std::minstd_rand engine{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine);
}

}  // namespace

std::optional<std::size_t> Select::try_ready() {
  std::vector<std::size_t> ready;
  for (std::size_t i = 0; i < cores_.size(); ++i) {
    if (cores_[i] && cores_[i]->ready()) ready.push_back(i);
  }
  if (ready.empty()) return std::nullopt;
  return ready[random_below(ready.size())];
}

std::optional<std::size_t> Select::wait_until(TimePoint deadline) {
  auto waiter = std::make_shared<detail::SelectWaiter>();
  for (const auto& core : cores_)
    if (core) core->add_waiter(waiter);
  std::optional<std::size_t> chosen;
  while (true) {
    {
      // Cleared before the readiness check, not after: a signal arriving between check and wait
      // then stays set and ends the wait at once.
      std::lock_guard lock(waiter->mutex);
      waiter->signalled = false;
    }
    chosen = try_ready();
    if (chosen) break;
    std::unique_lock lock(waiter->mutex);
    if (!waiter->wake.wait_until(lock, deadline, [&] { return waiter->signalled; })) break;
  }
  for (const auto& core : cores_)
    if (core) core->remove_waiter(waiter);
  return chosen;
}

}  // namespace veilcaster::core
