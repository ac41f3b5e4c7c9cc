#pragma once
// The counts behind one COM object: its strong count (the object's reference count) and the
// number of holders of the block itself (the object plus each weak reference). The object frees
// itself when the strong count reaches 0; the block lives on until its last holder lets go, so a
// weak reference can still tell that the object is gone.

#include <unknwn.h>

#include <atomic>
#include <cstdint>

namespace veilcaster::camera {

class ReferenceBlock {
 public:
  explicit ReferenceBlock(IUnknown* identity) : identity_(identity) {}

  std::uint64_t add_strong() { return strong_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint64_t release_strong() { return strong_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  // Adds a strong reference only while the object is alive; then identity() may be used.
  bool try_add_strong() {
    std::uint64_t count = strong_.load(std::memory_order_relaxed);
    while (count != 0) {
      if (strong_.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return true;
      }
    }
    return false;
  }
  IUnknown* identity() const { return identity_; }

  void add_holder() { holders_.fetch_add(1, std::memory_order_relaxed); }
  void release_holder() {
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  std::atomic<std::uint64_t> strong_{1};
  std::atomic<std::uint64_t> holders_{1};
  IUnknown* identity_;
};

}  // namespace veilcaster::camera
