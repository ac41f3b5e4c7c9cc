#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "veilcaster/core/heap_trimmer.hpp"

namespace veilcaster::core {
namespace {

// Resident memory of this process in MB.
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Every other block of a heap full of 32 KB blocks freed: the free room lies between blocks in
// use, where the heap cannot shrink by itself, as after an hour of frames of two sizes.
TEST(ReleaseFreeHeapMemory, GivesBackTheFreeRoomBetweenBlocksInUse) {
  constexpr std::size_t block = 32 * 1024, count = 4096;  // 128 MB, below the mapped-block size
  std::vector<std::unique_ptr<char[]>> blocks;
  blocks.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    blocks.emplace_back(new char[block]);
    std::memset(blocks.back().get(), 1, block);
  }
  for (std::size_t i = 0; i < count; i += 2) blocks[i].reset();
  const double before = resident_mb();
  release_free_heap_memory();
  const double after = resident_mb();
  // 64 MB lie free in holes of 32 KB; nearly all of their pages can go back.
  EXPECT_LT(after, before - 40.0) << "before " << before << " MB, after " << after << " MB";
}

}  // namespace
}  // namespace veilcaster::core
