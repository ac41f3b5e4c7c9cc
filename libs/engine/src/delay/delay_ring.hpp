#pragma once
// The buffer of delayed frames: each rendered frame gets a slot in render order, a delay worker
// fills it with the frame's three JPEG planes, and the engine takes slots out once they are due.
// Shared by the engine thread and the delay workers; every access is under one mutex.

#include <cstdint>
#include <deque>
#include <memory>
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

// How long before its due time a frame is handed to a worker for decoding, so that the
// engine thread only publishes it.
inline constexpr core::Duration kDecodeLead = std::chrono::milliseconds(100);

struct DelayEntry {
  std::optional<DelayPlanes> planes;  // empty until a worker has stored them
  core::TimePoint queued_at;
  std::uint64_t generation = 0;
  bool decode_asked = false;
  std::optional<std::vector<std::uint8_t>> nv12;  // decoded ahead of its due time
};

// Which slot a worker's result belongs to.
struct DelaySlot {
  std::uint64_t index = 0;
  std::uint64_t generation = 0;
};

// A due frame: its planes and, when a worker decoded it in time, its NV12 picture.
struct DueFrame {
  DelayPlanes planes;
  std::optional<std::vector<std::uint8_t>> nv12;
};

// A stored frame for a worker to decode ahead.
struct DecodeRequest {
  DelaySlot slot;
  std::shared_ptr<const DelayPlanes> planes;  // a copy: the ring keeps its own until the frame is due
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
  std::optional<DueFrame> take_due(core::TimePoint now, core::Duration delay);

  // The oldest stored frame not yet handed out for decoding that is due within `lead`
  // (after `delay`, or the shorter delay the cap left); it is marked as handed out.
  std::optional<DecodeRequest> next_to_decode(core::TimePoint now, core::Duration delay, core::Duration lead);
  // Stores a worker's decoded picture with its frame. False when the slot is gone.
  bool store_decoded(const DelaySlot& slot, std::vector<std::uint8_t> nv12);

  // Discards everything; late worker results for the discarded slots are ignored. Also ends a
  // delay shortened by the cap.
  void clear();

  DelayFill fill(core::TimePoint now) const;
  std::size_t size() const;
  std::size_t stored() const;   // slots that hold planes
  std::size_t decoded() const;  // slots whose picture was decoded ahead
  std::uint64_t next_index() const;
  // The delay the cap forced, when it did.
  std::optional<core::Duration> shortened_delay() const;

 private:
  DelayEntry* entry_of(const DelaySlot& slot);  // under the lock; null when the slot is gone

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
