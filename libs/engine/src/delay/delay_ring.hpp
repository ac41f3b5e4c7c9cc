#pragma once
// The buffer of delayed frames: each rendered frame gets a slot in render order, a delay worker
// fills it with the frame's three JPEG planes, and the engine takes slots out once they are due.
// Shared by the engine thread and the delay workers; every access is under one mutex.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "veilcaster/core/clock.hpp"

namespace veilcaster::engine {

// Stored JPEG data the buffer may hold: 3 GiB.
inline constexpr std::uint64_t kDelayRingCap = std::uint64_t{3} << 30;

// How long past its due time the output waits for a frame whose planes are still being encoded.
inline constexpr core::Duration kUnfinishedGrace = std::chrono::milliseconds(500);

struct DelayPlanes {
  std::vector<std::uint8_t> y, u, v;  // JPEG bytes of each plane
  std::uint32_t width = 0, height = 0;
  std::uint64_t bytes() const { return y.size() + u.size() + v.size(); }
};

struct DelayEntry {
  std::optional<DelayPlanes> planes;  // empty until a worker has stored them
  core::TimePoint queued_at;
  std::uint64_t generation = 0;
};

// Which slot a worker's result belongs to.
struct DelaySlot {
  std::uint64_t index = 0;
  std::uint64_t generation = 0;
};

struct DelayFill {
  core::Duration oldest_age{0};  // 0 when empty
  std::uint64_t bytes = 0;
};

class DelayRing {
 public:
  explicit DelayRing(std::uint64_t byte_cap = kDelayRingCap) : cap_(byte_cap) {}

  // Appends an empty slot. When the stored data is over the cap, the oldest frames are dropped
  // until it fits, and from then on the delay is at most the age of the oldest frame kept: the
  // cap cannot hold more, and waiting for the full delay would leave the output black for good.
  DelaySlot reserve(core::TimePoint queued_at);

  // Stores a worker's planes in their slot. False (and the planes are released) when the ring was
  // cleared or the slot removed since the job was made.
  bool store(const DelaySlot& slot, DelayPlanes planes);

  // Takes the front frame out when it is due after `delay` (or after the shorter delay the cap
  // left). A front frame still without planes holds the output back until 500 ms past due and is
  // then dropped. Nullopt when nothing more is due now.
  std::optional<DelayPlanes> take_due(core::TimePoint now, core::Duration delay);

  // Discards everything; late worker results for the discarded slots are ignored. Also ends a
  // delay shortened by the cap.
  void clear();

  DelayFill fill(core::TimePoint now) const;
  std::size_t size() const;
  std::size_t stored() const;  // slots that hold planes
  std::uint64_t next_index() const;
  // The delay the cap forced, when it did.
  std::optional<core::Duration> shortened_delay() const;

 private:
  mutable std::mutex mutex_;
  std::deque<DelayEntry> entries_;  // oldest first
  std::uint64_t bytes_ = 0;         // JPEG bytes of every stored plane
  std::uint64_t generation_ = 0;    // +1 per clear
  std::uint64_t next_index_ = 0;    // never reset
  std::uint64_t base_index_ = 0;    // index of entries_.front()
  const std::uint64_t cap_;
  std::optional<core::Duration> shortened_;
};

}  // namespace veilcaster::engine
