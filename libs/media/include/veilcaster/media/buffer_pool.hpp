#pragma once
// Byte buffers handed back by frames whose last reference has gone, so that a producer making
// one frame after another writes into memory that is already mapped instead of faulting in
// fresh pages (and zeroing them) for every frame.
//
// A buffer comes back only when no one holds its frame any more, so a frame that a consumer or
// the stream delay still holds keeps its pixels however many frames follow.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace veilcaster::media {

class BufferPool {
 public:
  // Keeps at most `keep` free buffers; beyond that the oldest free one is released.
  static std::shared_ptr<BufferPool> create(std::size_t keep = 4);

  // A buffer of exactly `bytes` bytes. Its contents are whatever it held before: the caller
  // writes every byte. Reuses the smallest free buffer whose capacity holds `bytes` without
  // wasting more than as much again; otherwise allocates.
  std::vector<std::uint8_t> take(std::size_t bytes);
  // Any thread may give a buffer back; one without capacity is dropped.
  void give_back(std::vector<std::uint8_t> buffer);

  std::size_t free_count() const;

  explicit BufferPool(std::size_t keep) : keep_(keep) {}

 private:
  mutable std::mutex mutex_;
  std::deque<std::vector<std::uint8_t>> free_;  // oldest first
  const std::size_t keep_;
};

}  // namespace veilcaster::media
