#pragma once
// The process's resident memory, as the long run samples it.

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

}  // namespace veilcaster::bench
