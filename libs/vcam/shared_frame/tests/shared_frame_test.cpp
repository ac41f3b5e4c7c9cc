/*
 * Pins down the shared frame protocol by calling the library on a plain memory buffer and then
 * checking header fields and raw slot bytes directly. A write puts the frame into the slot that
 * does not hold the newest one and advances the sequence by two, and bit 1 of the sequence tells
 * the reader which slot to copy. The expected offsets follow from the layout: slot 0 starts at
 * 4096, and slot 1 follows 12,441,600 bytes later at 12,445,696. Rejected writes and reads must
 * leave the sequence and both timestamps as they were.
 */
#include "veilcaster/vcam/shared_frame.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace veilcaster::vcam {
namespace {

// A zeroed section in ordinary memory, as the library finds a freshly created one.
class SharedFrameTest : public ::testing::Test {
 protected:
  std::vector<std::byte> memory = std::vector<std::byte>(kSectionSize);
  std::span<std::byte> section{memory};
  std::vector<std::uint8_t> scratch;

  // Overlays the start of the section, so a test can plant header values the library would not
  // write itself and see fields the API does not return.
  SharedFrameHeader& header() { return *reinterpret_cast<SharedFrameHeader*>(memory.data()); }

  static std::vector<std::uint8_t> frame(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(nv12_length(width, height));
    // The value wraps at 256, and two different seeds differ at every index, so a stale or mixed
    // frame cannot compare equal. Seed 1 starts 1, 8, 15.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
  }

  void expect_fresh_header() {
    EXPECT_EQ(header().magic, 0x56434346u);
    EXPECT_EQ(header().version, 1u);
    EXPECT_EQ(header().requested_width, 1920u);
    EXPECT_EQ(header().requested_height, 1080u);
    EXPECT_EQ(header().sequence, 0u);
  }

  // Compares just the length of the given frame; whatever an earlier, larger frame left further
  // back in the slot is not looked at.
  bool slot_holds(std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    return std::memcmp(memory.data() + offset, bytes.data(), bytes.size()) == 0;
  }
};

TEST_F(SharedFrameTest, FramesAlternateBetweenSlotsAndReadBack) {
  init_shared_header(section);
  expect_fresh_header();
  // Sequence 0 means that nothing has been written yet, so even a valid header yields no frame.
  EXPECT_EQ(read_latest_frame(section, scratch, 5000), std::nullopt);

  const auto first = frame(1920, 1080, 1);
  ASSERT_TRUE(write_shared_frame(section, 1920, 1080, first, 1000));
  EXPECT_EQ(header().sequence, 2u);
  EXPECT_EQ(header().frame_width, 1920u);
  EXPECT_EQ(header().frame_height, 1080u);
  EXPECT_EQ(header().writer_time_ms, 1000u);
  // Sequence 2 has bit 1 set, which selects slot 1. The first frame after initialisation therefore
  // lands in the second slot.
  EXPECT_TRUE(slot_holds(12'445'696, first));

  EXPECT_EQ(read_latest_frame(section, scratch, 1200), (SharedFrameInfo{1920, 1080, 2}));
  EXPECT_EQ(scratch, first);
  EXPECT_EQ(header().reader_time_ms, 1200u);

  const auto second = frame(1280, 720, 2);
  ASSERT_TRUE(write_shared_frame(section, 1280, 720, second, 1033));
  EXPECT_EQ(header().sequence, 4u);
  // Sequence 4 has bit 1 clear, so this frame goes to slot 0 and a reader still copying the first
  // one is not disturbed.
  EXPECT_TRUE(slot_holds(4096, second));
  EXPECT_TRUE(slot_holds(12'445'696, first)) << "the older frame stays until the next write";

  EXPECT_EQ(read_latest_frame(section, scratch, 1300), (SharedFrameInfo{1280, 720, 4}));
  EXPECT_EQ(scratch, second);
}

TEST_F(SharedFrameTest, OddSequenceFromAnotherWriterIsCleared) {
  header().sequence = 3;  // bit 1 set: the newest frame is in slot 1
  const auto bytes = frame(64, 32, 9);
  ASSERT_TRUE(write_shared_frame(section, 64, 32, bytes, 1));
  // The sequence has to end up even and pointing at the other slot. Going from 3 to 4 clears bit
  // 1, so the new frame lands in slot 0 and the one in slot 1 is not overwritten.
  EXPECT_EQ(header().sequence, 4u);
  EXPECT_TRUE(slot_holds(4096, bytes));
}

TEST_F(SharedFrameTest, WriterSkipsFramesThatDoNotFitOrDoNotMatchTheirSize) {
  struct Case {
    std::uint32_t width, height;
    std::size_t length;
    bool written;
  };
  // NV12 needs width * height * 3 / 2 bytes, so 1920x1080 takes exactly 3,110,400, and one byte
  // more or less is refused. The last two cases have a matching length but exceed the largest
  // width or height.
  const Case cases[] = {
      {3840, 2160, kSlotSize, true},       // fills a slot exactly
      {1920, 1080, 3'110'400, true},
      {1920, 1080, 3'110'399, false},
      {1920, 1080, 3'110'401, false},
      {3842, 2160, nv12_length(3842, 2160), false},
      {3840, 2161, nv12_length(3840, 2161), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " length " << c.length);
    // Clearing just the header restarts each case at sequence 0. It also leaves the magic at zero,
    // so the accepted cases show that writing does not depend on an initialised header.
    std::memset(memory.data(), 0, kHeaderSize);
    const std::vector<std::uint8_t> bytes(c.length, 0x5A);
    EXPECT_EQ(write_shared_frame(section, c.width, c.height, bytes, 77), c.written);
    EXPECT_EQ(header().sequence, c.written ? 2u : 0u);
    EXPECT_EQ(header().writer_time_ms, c.written ? 77u : 0u);
  }
}

TEST_F(SharedFrameTest, SkippedFrameLeavesThePreviousOneNewest) {
  const auto good = frame(320, 240, 3);
  ASSERT_TRUE(write_shared_frame(section, 320, 240, good, 10));
  // One byte below the 460,800 that 640x480 needs. The 0xFF filling would show up in the
  // comparison below if any of it reached the newest slot.
  const std::vector<std::uint8_t> short_frame(nv12_length(640, 480) - 1, 0xFF);
  EXPECT_FALSE(write_shared_frame(section, 640, 480, short_frame, 20));
  EXPECT_EQ(read_latest_frame(section, scratch, 30), (SharedFrameInfo{320, 240, 2}));
  EXPECT_EQ(scratch, good);
  EXPECT_EQ(header().writer_time_ms, 10u);
}

TEST_F(SharedFrameTest, ReaderIgnoresSizesOutsideTheLimits) {
  struct Case {
    std::uint32_t width, height;
  };
  // Any local process can write the header: sizes beyond a slot, empty or odd ones are no frame.
  const Case cases[] = {{0, 1080}, {1920, 0}, {3841, 2160}, {3840, 2161}, {1921, 1080}, {1920, 1079}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // Sequence 6 is even and not zero, so it announces a finished frame and the size alone can be
    // the reason for the refusal.
    header().sequence = 6;
    header().frame_width = c.width;
    header().frame_height = c.height;
    header().reader_time_ms = 0;
    EXPECT_EQ(read_latest_frame(section, scratch, 99), std::nullopt);
    // A refused read must not stamp the reader time, or a reader that gets no pictures would look
    // active.
    EXPECT_EQ(header().reader_time_ms, 0u);
  }
  // The largest size is itself allowed. With the sequence unchanged the read now succeeds, and
  // scratch grows to a whole slot.
  header().frame_width = 3840;
  header().frame_height = 2160;
  EXPECT_EQ(read_latest_frame(section, scratch, 99), (SharedFrameInfo{3840, 2160, 6}));
  EXPECT_EQ(scratch.size(), kSlotSize);
}

TEST_F(SharedFrameTest, WriterCountsAsStoppedFrom1500Milliseconds) {
  const auto bytes = frame(16, 16, 0);
  ASSERT_TRUE(write_shared_frame(section, 16, 16, bytes, 1'700'000'000'000));
  struct Case {
    std::uint64_t now;
    std::uint64_t age;
    bool stopped;
  };
  // The limit is inclusive: 1499 ms still counts as running and 1500 ms as stopped. In the last
  // case an unsigned subtraction would wrap to a huge age, so the age has to be clamped to 0.
  const Case cases[] = {
      {1'700'000'000'000 + 1499, 1499, false},
      {1'700'000'000'000 + 1500, 1500, true},
      {1'700'000'000'000 - 5000, 0, false},  // writer time ahead of the reader's clock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(writer_age_ms(section, c.now), c.age);
    EXPECT_EQ(writer_stopped(section, c.now), c.stopped);
  }
  // A fresh section has writer time 0: long stopped.
  std::memset(memory.data(), 0, kHeaderSize);
  init_shared_header(section);
  EXPECT_TRUE(writer_stopped(section, unix_millis()));
}

TEST_F(SharedFrameTest, ValidHeaderSurvivesInitialisation) {
  init_shared_header(section);
  set_requested_size(section, 1280, 720);
  const auto first = frame(640, 360, 4);
  const auto second = frame(640, 360, 5);
  ASSERT_TRUE(write_shared_frame(section, 640, 360, first, 1));
  ASSERT_TRUE(write_shared_frame(section, 640, 360, second, 2));

  // A second initialisation finds a matching magic and version and must change nothing, so either
  // side can restart without losing the requested size or the stored frames.
  init_shared_header(section);
  EXPECT_EQ(header().sequence, 4u);
  EXPECT_EQ(header().requested_width, 1280u);
  EXPECT_EQ(header().requested_height, 720u);
  EXPECT_EQ(read_latest_frame(section, scratch, 3), (SharedFrameInfo{640, 360, 4}));
  EXPECT_EQ(scratch, second);
  EXPECT_TRUE(slot_holds(12'445'696, first));
}

TEST_F(SharedFrameTest, ForeignHeaderIsReinitialised) {
  struct Case {
    std::uint32_t magic, version;
  };
  // One mismatch is enough: the first case has the right magic with another version, the second a
  // wrong magic with the right version.
  const Case cases[] = {{0x56434346, 2}, {0x12345678, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.magic << " v" << c.version);
    header() = SharedFrameHeader{};
    header().magic = c.magic;
    header().version = c.version;
    // The width and sequence are planted so that the check fails if initialisation repairs only
    // the magic and version.
    header().requested_width = 800;
    header().sequence = 10;
    init_shared_header(section);
    expect_fresh_header();
  }
}

TEST(UnixMillis, FollowsTheSystemClock) {
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // Bracketed by two readings of the same clock, the result needs no tolerance, as long as the
  // system clock is not set back in between.
  const std::uint64_t now = unix_millis();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  EXPECT_LE(now, static_cast<std::uint64_t>(after));
}

}  // namespace
}  // namespace veilcaster::vcam
