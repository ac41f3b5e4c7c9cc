#pragma once
// Gives the memory the C library's heaps keep free back to the system, once a minute. Frames
// and buffers of several sizes, taken and freed by many threads, leave free room in the heaps
// that they do not give back by themselves: over an hour of size and source changes the
// resident memory grew while the live allocations stayed level.

#include <chrono>
#include <functional>
#include <thread>

namespace veilcaster::core {

// Hands the pages the heaps hold free back to the system (Linux: malloc_trim; Windows: the C
// runtime's _heapmin). Takes the heaps' locks in turn: tens to hundreds of milliseconds with a
// large heap, so it runs on a thread of its own.
void release_free_heap_memory();

// A thread that calls `release` every `interval` until it is destroyed.
class HeapTrimmer {
 public:
  static constexpr std::chrono::milliseconds kInterval{60'000};

  explicit HeapTrimmer(std::function<void()> release = release_free_heap_memory,
                       std::chrono::milliseconds interval = kInterval);
  ~HeapTrimmer() = default;  // the thread stops and is joined
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

 private:
  std::jthread thread_;
};

}  // namespace veilcaster::core
