#include "delay_ring.hpp"

#include <algorithm>

namespace veilcaster::engine {

DelaySlot DelayRing::reserve(core::TimePoint queued_at) {
  std::lock_guard lock(mutex_);
  const DelaySlot slot{next_index_++, generation_};
  entries_.push_back(DelayEntry{std::nullopt, queued_at, generation_});
  if (bytes_ > cap_) {
    while (bytes_ > cap_ && !entries_.empty()) {
      if (entries_.front().planes) bytes_ -= entries_.front().planes->bytes();
      entries_.pop_front();
      ++base_index_;
    }
    // The slot just made holds no planes, so it is never trimmed and the ring is not empty.
    if (!entries_.empty()) {
      const core::Duration fits = core::saturating_elapsed(entries_.front().queued_at, queued_at);
      shortened_ = shortened_ ? std::min(*shortened_, fits) : fits;
    }
  }
  return slot;
}

bool DelayRing::store(const DelaySlot& slot, DelayPlanes planes) {
  std::lock_guard lock(mutex_);
  if (slot.generation != generation_ || slot.index < base_index_ || slot.index - base_index_ >= entries_.size())
    return false;
  DelayEntry& entry = entries_[slot.index - base_index_];
  bytes_ += planes.bytes();
  entry.planes = std::move(planes);
  return true;
}

std::optional<DelayPlanes> DelayRing::take_due(core::TimePoint now, core::Duration delay) {
  std::lock_guard lock(mutex_);
  if (shortened_) delay = std::min(delay, *shortened_);
  while (!entries_.empty()) {
    DelayEntry& front = entries_.front();
    const core::Duration age = core::saturating_elapsed(front.queued_at, now);
    if (age < delay) return std::nullopt;
    if (!front.planes && age < delay + kUnfinishedGrace) return std::nullopt;
    std::optional<DelayPlanes> planes;
    planes.swap(front.planes);
    const bool current = front.generation == generation_;
    entries_.pop_front();
    ++base_index_;
    if (!planes) continue;  // never encoded in time: skipped
    bytes_ -= planes->bytes();
    if (current) return planes;
  }
  return std::nullopt;
}

void DelayRing::clear() {
  std::lock_guard lock(mutex_);
  ++generation_;
  base_index_ += entries_.size();
  entries_.clear();
  bytes_ = 0;
  shortened_.reset();
}

DelayFill DelayRing::fill(core::TimePoint now) const {
  std::lock_guard lock(mutex_);
  return {entries_.empty() ? core::Duration{0} : core::saturating_elapsed(entries_.front().queued_at, now), bytes_};
}

std::size_t DelayRing::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t DelayRing::stored() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const DelayEntry& e) { return e.planes.has_value(); }));
}

std::uint64_t DelayRing::next_index() const {
  std::lock_guard lock(mutex_);
  return next_index_;
}

std::optional<core::Duration> DelayRing::shortened_delay() const {
  std::lock_guard lock(mutex_);
  return shortened_;
}

}  // namespace veilcaster::engine
