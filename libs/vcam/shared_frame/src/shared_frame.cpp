#include "veilcaster/vcam/shared_frame.hpp"

#include <atomic>
#include <cassert>
#include <chrono>
#include <cstring>

namespace veilcaster::vcam {
namespace {

// A lock-based atomic would take a lock private to this process: the other side would not see it.
static_assert(std::atomic_ref<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

// The section is one mapping of the other process's memory: every shared field is accessed as an
// atomic so the compiler neither tears nor reorders the accesses the protocol depends on.
template <class T>
std::atomic_ref<T> field(std::span<std::byte> section, std::size_t offset) {
  assert(section.size() >= kSectionSize);
  assert(reinterpret_cast<std::uintptr_t>(section.data()) % alignof(std::uint64_t) == 0);
  return std::atomic_ref<T>(*reinterpret_cast<T*>(section.data() + offset));
}

auto magic(std::span<std::byte> s) { return field<std::uint32_t>(s, offsetof(SharedFrameHeader, magic)); }
auto version(std::span<std::byte> s) { return field<std::uint32_t>(s, offsetof(SharedFrameHeader, version)); }
auto requested_width(std::span<std::byte> s) {
  return field<std::uint32_t>(s, offsetof(SharedFrameHeader, requested_width));
}
auto requested_height(std::span<std::byte> s) {
  return field<std::uint32_t>(s, offsetof(SharedFrameHeader, requested_height));
}
auto frame_width(std::span<std::byte> s) { return field<std::uint32_t>(s, offsetof(SharedFrameHeader, frame_width)); }
auto frame_height(std::span<std::byte> s) { return field<std::uint32_t>(s, offsetof(SharedFrameHeader, frame_height)); }
auto sequence(std::span<std::byte> s) { return field<std::uint64_t>(s, offsetof(SharedFrameHeader, sequence)); }
auto writer_time(std::span<std::byte> s) {
  return field<std::uint64_t>(s, offsetof(SharedFrameHeader, writer_time_ms));
}
auto reader_time(std::span<std::byte> s) {
  return field<std::uint64_t>(s, offsetof(SharedFrameHeader, reader_time_ms));
}

// Bit 1 of the sequence names the slot that holds the newest frame.
std::size_t newest_slot(std::uint64_t seq) { return (seq & 2) != 0 ? 1 : 0; }

}  // namespace

std::uint64_t unix_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

bool write_shared_frame(std::span<std::byte> section, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> nv12, std::uint64_t now_ms) {
  if (width > kMaxFrameWidth || height > kMaxFrameHeight) return false;
  if (nv12.size() != nv12_length(width, height)) return false;

  // One writer: its own last store is what it loads here.
  const std::uint64_t seq = sequence(section).load(std::memory_order_relaxed);
  // The previous frame's sequence store must be visible before any byte of the slot we are about
  // to overwrite: a reader still copying that slot then sees the sequence move and retries.
  std::atomic_thread_fence(std::memory_order_release);

  const std::size_t target = 1 - newest_slot(seq);
  std::memcpy(section.data() + kSlotOffset[target], nv12.data(), nv12.size());
  frame_width(section).store(width, std::memory_order_relaxed);
  frame_height(section).store(height, std::memory_order_relaxed);
  writer_time(section).store(now_ms, std::memory_order_relaxed);
  // Last, with release: a reader that sees the new sequence sees the bytes and the size above.
  sequence(section).store((seq & ~std::uint64_t{1}) + 2, std::memory_order_release);
  return true;
}

void init_shared_header(std::span<std::byte> section) {
  if (magic(section).load(std::memory_order_acquire) == kSharedFrameMagic &&
      version(section).load(std::memory_order_acquire) == kSharedFrameVersion) {
    return;  // the section already existed; the program may be writing into it
  }
  magic(section).store(kSharedFrameMagic, std::memory_order_relaxed);
  version(section).store(kSharedFrameVersion, std::memory_order_relaxed);
  requested_width(section).store(kInitialRequestedWidth, std::memory_order_relaxed);
  requested_height(section).store(kInitialRequestedHeight, std::memory_order_relaxed);
  sequence(section).exchange(0, std::memory_order_acq_rel);
}

void set_requested_size(std::span<std::byte> section, std::uint32_t width, std::uint32_t height) {
  requested_width(section).store(width, std::memory_order_relaxed);
  requested_height(section).store(height, std::memory_order_relaxed);
}

std::uint64_t writer_age_ms(std::span<std::byte> section, std::uint64_t now_ms) {
  const std::uint64_t written = writer_time(section).load(std::memory_order_acquire);
  return now_ms > written ? now_ms - written : 0;
}

bool writer_stopped(std::span<std::byte> section, std::uint64_t now_ms) {
  return writer_age_ms(section, now_ms) >= kWriterTimeoutMs;
}

std::optional<SharedFrameInfo> read_latest_frame(std::span<std::byte> section, std::vector<std::uint8_t>& scratch,
                                                 std::uint64_t now_ms) {
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    const std::uint64_t seq = sequence(section).load(std::memory_order_acquire);
    if (seq <= 1) return std::nullopt;

    const std::uint32_t width = frame_width(section).load(std::memory_order_relaxed);
    const std::uint32_t height = frame_height(section).load(std::memory_order_relaxed);
    if (width < 1 || width > kMaxFrameWidth || height < 1 || height > kMaxFrameHeight) return std::nullopt;
    if (width % 2 != 0 || height % 2 != 0) return std::nullopt;

    const std::uint32_t length = nv12_length(width, height);
    scratch.resize(length);
    std::memcpy(scratch.data(), section.data() + kSlotOffset[newest_slot(seq)], length);

    // The copy must be complete before the sequence is looked at again.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence(section).load(std::memory_order_relaxed) == seq) {
      reader_time(section).store(now_ms, std::memory_order_relaxed);
      return SharedFrameInfo{width, height, seq};
    }
  }
  return std::nullopt;
}

}  // namespace veilcaster::vcam
