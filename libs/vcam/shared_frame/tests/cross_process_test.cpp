// A writer process and a reader process hammer one POSIX shared memory section. Every frame is
// filled with one byte derived from its sequence, so a copy that mixes two frames, or that does
// not belong to the sequence it was returned with, is caught.

#include "veilcaster/vcam/shared_frame.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace veilcaster::vcam {
namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
// Each write adds two to the sequence, so the last frame carries sequence 3000, which the reader
// loop waits for.
constexpr std::uint64_t kFrames = 1500;

// Halving the sequence gives the frame number. Since 37 is odd, the byte repeats only after 256
// frames, so neighbouring frames differ: sequence 12 gives 222, and sequence 14 gives 259, stored
// as 3.
std::uint8_t fill_for(std::uint64_t sequence) { return static_cast<std::uint8_t>(sequence / 2 * 37); }

[[noreturn]] void run_writer(std::span<std::byte> section) {
  std::vector<std::uint8_t> frame(nv12_length(kWidth, kHeight));
  for (std::uint64_t n = 1; n <= kFrames; ++n) {
    std::fill(frame.begin(), frame.end(), fill_for(2 * n));
    // _exit leaves the forked child without running the test runner's exit handlers or flushing
    // its copied output buffers. Code 2 surfaces in the parent's status check.
    if (!write_shared_frame(section, kWidth, kHeight, frame, n)) _exit(2);
  }
  _exit(0);
}

TEST(SharedFrameAcrossProcesses, ReaderNeverAcceptsATornFrame) {
  const std::string name = "/veilcaster-frames-test-" + std::to_string(getpid());
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kSectionSize), 0);
  void* view = mmap(nullptr, kSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  // The mapping outlives its name and is inherited across fork, so unlinking here leaves no object
  // behind if a later assertion ends the test.
  shm_unlink(name.c_str());
  ASSERT_NE(view, MAP_FAILED);
  const std::span<std::byte> section(static_cast<std::byte*>(view), kSectionSize);
  // This has to come before fork, so that neither process meets an uninitialised header.
  init_shared_header(section);

  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) run_writer(section);

  std::vector<std::uint8_t> scratch;
  std::uint64_t accepted = 0, torn = 0, last = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The deadline ends the loop if the writer dies before sequence 3000.
  while (last < 2 * kFrames && std::chrono::steady_clock::now() < deadline) {
    const auto info = read_latest_frame(section, scratch, 0);
    if (!info) continue;
    ++accepted;
    ASSERT_EQ(info->width, kWidth);
    ASSERT_EQ(info->height, kHeight);
    ASSERT_GE(info->sequence, last) << "the sequence never goes back";
    last = info->sequence;
    const std::uint8_t expected = fill_for(info->sequence);
    if (std::any_of(scratch.begin(), scratch.end(), [&](std::uint8_t b) { return b != expected; })) ++torn;
  }

  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  munmap(view, kSectionSize);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(torn, 0u) << "of " << accepted << " accepted frames";
  EXPECT_EQ(last, 2 * kFrames) << "the reader saw the final frame";
  // More than one accepted frame shows that the reader caught intermediate frames, not just the
  // last.
  EXPECT_GT(accepted, 1u);
}

}  // namespace
}  // namespace veilcaster::vcam
