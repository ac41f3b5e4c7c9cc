#pragma once
// Waits on the GPU for the engine thread: one fence at a time, on a thread of its own, and
// reports each finished wait on a channel the engine's select can wait on with its other
// sources. So the engine does other work while a composite runs instead of blocking on it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <vulkan/vulkan.h>

#include "gpu/workspace.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::media::gpu {

class FenceWatcher {
 public:
  // The thread is named "veilcaster-gpu-wait". `wait` is the workspace's fence wait.
  static core::Result<std::unique_ptr<FenceWatcher>> start(VkDevice device, FenceWait wait);
  FenceWatcher(const FenceWatcher&) = delete;
  FenceWatcher& operator=(const FenceWatcher&) = delete;
  // Waits for a wait in progress (at most the read-back deadline) and ends the thread.
  ~FenceWatcher();

  // Starts waiting on `fence`; `token` is sent once the fence has signalled or the wait gave up.
  // The previous watch must have been settled.
  void watch(VkFence fence, std::uint64_t token);
  // Returns once the thread no longer touches the fence of the last watch, so its owner may
  // reset or reuse it.
  void settle();
  // When the wait of the last settled watch returned: the fence had signalled (or it gave up).
  core::TimePoint finished_at() const {
    std::lock_guard lock(mutex_);
    return finished_at_;
  }
  const core::Receiver<std::uint64_t>& done() const { return done_rx_; }
  core::Receiver<std::uint64_t>& done() { return done_rx_; }

 private:
  FenceWatcher(VkDevice device, FenceWait wait);
  void run();

  VkDevice device_;
  FenceWait wait_;
  core::Sender<std::uint64_t> done_tx_;
  core::Receiver<std::uint64_t> done_rx_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  VkFence fence_ = VK_NULL_HANDLE;  // the fence to wait on, until the thread has waited
  std::uint64_t token_ = 0;
  core::TimePoint finished_at_{};
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace veilcaster::media::gpu
