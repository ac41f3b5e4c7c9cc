#pragma once
// The process's resident memory, as the long run samples it.

#include <malloc.h>

#include <fstream>
#include <string>

namespace veilcaster::bench {

// VmRSS of this process in MB; 0 when it cannot be read.
inline double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// What the C library's heaps hand out and still hold, in MB: `in_use` is the memory in live
// allocations (the mapped large blocks included), `held` what the heaps keep from the system.
// Resident memory that grows while `in_use` stays flat is memory freed but kept, not a leak.
struct HeapUse {
  double in_use = 0;
  double held = 0;
};
inline HeapUse heap_use() {
  const struct mallinfo2 info = mallinfo2();
  constexpr double mb = 1024.0 * 1024.0;
  return {static_cast<double>(info.uordblks + info.hblkhd) / mb, static_cast<double>(info.arena + info.hblkhd) / mb};
}

}  // namespace veilcaster::bench
