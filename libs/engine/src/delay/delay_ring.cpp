/*
 * Holds frames in order of arrival until their delay has passed. A frame gets its place from
 * reserve, its planes from store and, optionally, its decoded picture through next_to_decode and
 * store_decoded, before take_due removes it from the front. The lock is not held between these
 * calls, so results are matched by slot, and one whose entry has been trimmed, taken or cleared is
 * refused. base_index_ is the index of the front entry, so every removal has to advance it.
 */
#include "delay_ring.hpp"

#include <algorithm>

namespace veilcaster::engine {

DelaySlot DelayRing::reserve(core::TimePoint queued_at) {
  std::lock_guard lock(mutex_);
  const DelaySlot slot{next_index_++, generation_};
  entries_.push_back(DelayEntry{std::nullopt, queued_at, generation_, false, std::nullopt});
  // Trimming happens here and not in store, so bytes_ can stand above cap_ until the next reserve.
  // The oldest entries go first.
  if (bytes_ > cap_) {
    while (bytes_ > cap_ && !entries_.empty()) {
      if (entries_.front().planes) bytes_ -= entries_.front().planes->bytes();
      entries_.pop_front();
      ++base_index_;
    }
    // The slot just made holds no planes, so it is never trimmed and the ring is not empty.
    if (!entries_.empty()) {
      // After trimming, the ring can cover no more than the time between its oldest entry and the
      // new one. With the front queued at 10 s and the new slot at 14 s, frames come out after at
      // most 4 s. The smallest such value holds until clear.
      const core::Duration fits = core::saturating_elapsed(entries_.front().queued_at, queued_at);
      shortened_ = shortened_ ? std::min(*shortened_, fits) : fits;
    }
  }
  return slot;
}

// The caller must hold mutex_, and the pointer is valid only while it does. The lower bound is
// checked before the subtraction, which would wrap around for an index already removed.
DelayEntry* DelayRing::entry_of(const DelaySlot& slot) {
  if (slot.generation != generation_ || slot.index < base_index_ || slot.index - base_index_ >= entries_.size())
    return nullptr;
  return &entries_[slot.index - base_index_];
}

// Meant to be called once per slot, since bytes_ grows by the new planes without taking off
// earlier ones.
bool DelayRing::store(const DelaySlot& slot, DelayPlanes planes) {
  std::lock_guard lock(mutex_);
  DelayEntry* entry = entry_of(slot);
  if (entry == nullptr) return false;
  bytes_ += planes.bytes();
  entry->planes = std::move(planes);
  return true;
}

// With a delay of 10 s and a lead of 1 s, an entry can be handed out for decoding from an age of 9
// s.
std::optional<DecodeRequest> DelayRing::next_to_decode(core::TimePoint now, core::Duration delay, core::Duration lead) {
  std::lock_guard lock(mutex_);
  if (shortened_) delay = std::min(delay, *shortened_);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    DelayEntry& entry = entries_[i];
    // Entries are in queue order: once one is not due within the lead, none behind it is.
    if (core::saturating_elapsed(entry.queued_at, now) + lead < delay) return std::nullopt;
    if (!entry.planes || entry.decode_asked || entry.generation != generation_) continue;
    // Marked under the lock, so a later call does not hand out the same entry again. The request
    // gets its own copy of the planes, which stays valid if the entry is removed during decoding.
    entry.decode_asked = true;
    return DecodeRequest{{base_index_ + i, entry.generation}, std::make_shared<const DelayPlanes>(*entry.planes)};
  }
  return std::nullopt;
}

bool DelayRing::store_decoded(const DelaySlot& slot, std::vector<std::uint8_t> nv12) {
  std::lock_guard lock(mutex_);
  DelayEntry* entry = entry_of(slot);
  if (entry == nullptr || !entry->planes) return false;
  entry->nv12 = std::move(nv12);
  return true;
}

std::optional<DueFrame> DelayRing::take_due(core::TimePoint now, core::Duration delay) {
  std::lock_guard lock(mutex_);
  if (shortened_) delay = std::min(delay, *shortened_);
  while (!entries_.empty()) {
    DelayEntry& front = entries_.front();
    const core::Duration age = core::saturating_elapsed(front.queued_at, now);
    if (age < delay) return std::nullopt;
    // An unfinished front entry holds back finished ones behind it, which keeps the order, but for
    // no longer than kUnfinishedGrace past the delay.
    if (!front.planes && age < delay + kUnfinishedGrace) return std::nullopt;
    std::optional<DelayPlanes> planes;
    planes.swap(front.planes);
    std::optional<std::vector<std::uint8_t>> nv12;
    nv12.swap(front.nv12);
    const bool current = front.generation == generation_;
    entries_.pop_front();
    ++base_index_;
    if (!planes) continue;  // never encoded in time: skipped
    bytes_ -= planes->bytes();
    if (current) return DueFrame{std::move(*planes), std::move(nv12)};
  }
  return std::nullopt;
}

void DelayRing::clear() {
  std::lock_guard lock(mutex_);
  // The new generation makes slots given out earlier stale. next_index_ keeps counting, and
  // base_index_ catches up with it, so the next reserve again matches the front position.
  ++generation_;
  base_index_ += entries_.size();
  entries_.clear();
  bytes_ = 0;
  shortened_.reset();
}

// The time is the age of the oldest entry, whether or not its planes have arrived, and zero for an
// empty ring.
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
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const DelayEntry& e) { return e.planes.has_value(); }));
}

std::size_t DelayRing::decoded() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const DelayEntry& e) { return e.nv12.has_value(); }));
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
