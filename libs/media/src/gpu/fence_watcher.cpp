/*
 * Runs a loop on its own thread that takes a fence from watch, waits on it and sends its token
 * when the wait returns. fence_ is the state both sides share: set by watch, cleared by the
 * thread, and settle sleeps until it is null. One condition variable serves both directions, under
 * one mutex. Calls must alternate between watch and settle.
 */
#include "gpu/fence_watcher.hpp"

#include <stdexcept>

#include "veilcaster/core/thread.hpp"

namespace veilcaster::media::gpu {

FenceWatcher::FenceWatcher(VkDevice device, FenceWait wait) : device_(device), wait_(std::move(wait)) {
  auto [tx, rx] = core::unbounded<std::uint64_t>();
  done_tx_ = std::move(tx);
  done_rx_ = std::move(rx);
}

core::Result<std::unique_ptr<FenceWatcher>> FenceWatcher::start(VkDevice device, FenceWait wait) {
  std::unique_ptr<FenceWatcher> watcher(new FenceWatcher(device, std::move(wait)));
  // The raw pointer stays valid when the unique_ptr is moved, and the destructor joins before the
  // object goes.
  auto thread = core::spawn_named("veilcaster-gpu-wait", [w = watcher.get()] { w->run(); });
  if (!thread) return core::fail(std::move(thread.error()));
  watcher->thread_ = std::move(*thread);
  return watcher;
}

FenceWatcher::~FenceWatcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Not joinable if start could not create the thread.
  if (thread_.joinable()) thread_.join();
}

void FenceWatcher::watch(VkFence fence, std::uint64_t token) {
  {
    std::lock_guard lock(mutex_);
    if (fence_ != VK_NULL_HANDLE) throw std::logic_error("fence watched before the last watch settled");
    fence_ = fence;
    token_ = token;
  }
  changed_.notify_all();
}

void FenceWatcher::settle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return fence_ == VK_NULL_HANDLE; });
}

void FenceWatcher::run() {
  const auto timeout = static_cast<std::uint64_t>(std::chrono::nanoseconds(read_back_deadline).count());
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || fence_ != VK_NULL_HANDLE; });
    // A watch given before the stop is still waited for: its owner may be settling it.
    if (fence_ == VK_NULL_HANDLE) return;
    const VkFence fence = fence_;
    const std::uint64_t token = token_;
    // The lock is released for the long wait, so finished_at and the destructor can still take it.
    lock.unlock();
    // Whatever the outcome, the owner's read-back waits again and reports it.
    (void)wait_(device_, fence, timeout);
    const core::TimePoint finished = core::SteadyClock::now();
    lock.lock();
    // Stored before fence_ is cleared, under the same lock, so a caller back from settle reads
    // this wait's time.
    finished_at_ = finished;
    fence_ = VK_NULL_HANDLE;
    changed_.notify_all();
    (void)done_tx_.send(token);
  }
}

}  // namespace veilcaster::media::gpu
