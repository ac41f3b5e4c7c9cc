#pragma once
// The shared frame section between the program (one writer) and the camera library (any number
// of readers): its layout, the header and the lock-free publishing protocol.
//
// This file is built into both deliverables, the Linux program and the mingw-built camera
// library, so it includes nothing that belongs to an operating system. Every function works on
// the whole mapped section as a byte span; mapping it is the caller's business. Wall-clock times
// are Unix milliseconds handed in by the caller (see unix_millis()).
//
// Protocol: the writer copies a frame into the slot that does not hold the newest frame, stores
// the frame size and the writer time, and stores the new sequence last (release). A reader loads
// the sequence (acquire), copies the slot it names and accepts the copy only if the sequence is
// unchanged afterwards. Bit 1 of the sequence names the newest slot; 0 and 1 mean "no frame yet".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veilcaster::vcam {

inline constexpr std::uint32_t kSharedFrameMagic = 0x56434346;
inline constexpr std::uint32_t kSharedFrameVersion = 1;

inline constexpr std::uint32_t kMaxFrameWidth = 3840;
inline constexpr std::uint32_t kMaxFrameHeight = 2160;

inline constexpr std::size_t kHeaderSize = 4096;
inline constexpr std::size_t kSlotSize = std::size_t{kMaxFrameWidth} * kMaxFrameHeight * 3 / 2;  // 12,441,600
inline constexpr std::size_t kSlotOffset[2] = {kHeaderSize, kHeaderSize + kSlotSize};
inline constexpr std::size_t kSectionSize = kHeaderSize + 2 * kSlotSize;  // 24,887,296

// What the library writes into a header that was not valid yet.
inline constexpr std::uint32_t kInitialRequestedWidth = 1920;
inline constexpr std::uint32_t kInitialRequestedHeight = 1080;

// A writer whose last frame is this old (or older) counts as stopped; readers serve black.
inline constexpr std::uint64_t kWriterTimeoutMs = 1500;

// Tries of one read before it gives up on a writer that keeps replacing the frame.
inline constexpr int kReadTries = 4;

// The header at offset 0, little-endian. Fields shared between the processes are accessed only
// through std::atomic_ref (see shared_frame.cpp), never as plain members.
struct SharedFrameHeader {
  std::uint32_t magic;             // library
  std::uint32_t version;           // library
  std::uint32_t requested_width;   // library: size of the stream it last started
  std::uint32_t requested_height;  // library
  std::uint32_t frame_width;       // program: size of the newest frame
  std::uint32_t frame_height;      // program
  std::uint64_t sequence;          // program; reset to 0 by the library's initialisation
  std::uint64_t writer_time_ms;    // program: Unix ms of its last write
  std::uint64_t reader_time_ms;    // library: Unix ms of its last successful read
  std::uint8_t reserved[4048];
};

static_assert(offsetof(SharedFrameHeader, magic) == 0);
static_assert(offsetof(SharedFrameHeader, version) == 4);
static_assert(offsetof(SharedFrameHeader, requested_width) == 8);
static_assert(offsetof(SharedFrameHeader, requested_height) == 12);
static_assert(offsetof(SharedFrameHeader, frame_width) == 16);
static_assert(offsetof(SharedFrameHeader, frame_height) == 20);
static_assert(offsetof(SharedFrameHeader, sequence) == 24);
static_assert(offsetof(SharedFrameHeader, writer_time_ms) == 32);
static_assert(offsetof(SharedFrameHeader, reader_time_ms) == 40);
static_assert(offsetof(SharedFrameHeader, reserved) == 48);
static_assert(sizeof(SharedFrameHeader) == kHeaderSize);
static_assert(kSlotOffset[1] == 12'445'696 && kSectionSize == 24'887'296);

// Byte length of an NV12 frame: w × h + (w × h) / 2, in 32-bit arithmetic (callers bound the
// size to 3840 × 2160 first, so it cannot wrap).
constexpr std::uint32_t nv12_length(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t luma = width * height;
  return luma + luma / 2;
}

// The wall clock as Unix milliseconds; 0 when the clock lies before 1970.
std::uint64_t unix_millis();

// --- Program side -------------------------------------------------------------------------

// Publishes one NV12 frame. It is written only when width ≤ 3840, height ≤ 2160 and the byte
// length is nv12_length(width, height); otherwise the section is left untouched (the previous
// frame stays the newest) and false is returned. `now_ms` becomes the writer time.
// `section` must be the whole mapped section (at least kSectionSize bytes, 8-byte aligned).
bool write_shared_frame(std::span<std::byte> section, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> nv12, std::uint64_t now_ms);

// --- Library side -------------------------------------------------------------------------

// Makes a freshly created (zeroed) or foreign section usable: when magic or version differ it
// writes magic, version 1, the requested size 1920 × 1080, and resets the sequence to 0. A valid
// header is left alone, so the newest frame survives the library mapping the section again.
void init_shared_header(std::span<std::byte> section);

// Records the size of the stream that is being started (offsets 8 and 12).
void set_requested_size(std::span<std::byte> section, std::uint32_t width, std::uint32_t height);

// Milliseconds since the writer's last frame as seen at `now_ms`; 0 when the writer time lies in
// the future.
std::uint64_t writer_age_ms(std::span<std::byte> section, std::uint64_t now_ms);

// True when the writer counts as stopped: its last frame is kWriterTimeoutMs old or older.
bool writer_stopped(std::span<std::byte> section, std::uint64_t now_ms);

struct SharedFrameInfo {
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t sequence;
  friend bool operator==(const SharedFrameInfo&, const SharedFrameInfo&) = default;
};

// Copies the newest frame into `scratch` (resized to the frame's length) with up to kReadTries
// tries. Nothing is returned when no frame was written yet (sequence 0 or 1), when the frame
// size lies outside 1..3840 × 1..2160 or is odd (NV12 needs even sizes; any local process can
// write the section, so its size is not trusted), or when the writer replaced the frame during
// every try. On success `now_ms` becomes the reader time.
std::optional<SharedFrameInfo> read_latest_frame(std::span<std::byte> section, std::vector<std::uint8_t>& scratch,
                                                 std::uint64_t now_ms);

}  // namespace veilcaster::vcam
