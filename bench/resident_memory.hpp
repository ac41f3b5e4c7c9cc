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

// The memory in the C library's live allocations (the mapped large blocks included), in MB.
// Resident memory that grows while this stays flat is memory freed but kept, not a leak.
inline double heap_in_use_mb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

}  // namespace veilcaster::bench
