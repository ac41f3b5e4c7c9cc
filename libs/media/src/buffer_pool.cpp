/*
 * Recycles byte vectors under one mutex: give_back appends to a bounded list, take removes the
 * tightest fit and resizes it, or allocates when none fits. Reused buffers can still hold old
 * bytes, so callers must overwrite them.
 */
#include "veilcaster/media/buffer_pool.hpp"

#include <algorithm>

namespace veilcaster::media {

std::shared_ptr<BufferPool> BufferPool::create(std::size_t keep) { return std::make_shared<BufferPool>(keep); }

std::vector<std::uint8_t> BufferPool::take(std::size_t bytes) {
  std::vector<std::uint8_t> buffer;
  {
    const std::lock_guard lock(mutex_);
    auto best = free_.end();
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      const std::size_t capacity = it->capacity();
      // Skips buffers that are too small or over about twice the request, so a small request does
      // not tie up a large one: for 1000 bytes, capacities 1000 to 2001 qualify.
      if (capacity < bytes || capacity / 2 > bytes) continue;
      if (best == free_.end() || capacity <= best->capacity()) best = it;  // ties: the newest, still warm
    }
    if (best != free_.end()) {
      buffer = std::move(*best);
      free_.erase(best);
    }
  }
  // Within the capacity this touches only pages the buffer mapped before.
  buffer.resize(bytes);
  return buffer;
}

void BufferPool::give_back(std::vector<std::uint8_t> buffer) {
  if (buffer.capacity() == 0) return;
  std::vector<std::uint8_t> evicted;  // released outside the lock
  const std::lock_guard lock(mutex_);
  if (keep_ == 0) return;
  if (free_.size() >= keep_) {
    evicted = std::move(free_.front());
    free_.pop_front();
  }
  free_.push_back(std::move(buffer));
}

std::size_t BufferPool::free_count() const {
  const std::lock_guard lock(mutex_);
  return free_.size();
}

}  // namespace veilcaster::media
