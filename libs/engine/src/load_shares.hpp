#pragma once
// The CPU shares of the insights samples from successive readings of the system's counters, which
// each platform's load reader takes in its own units.

#include <cstdint>
#include <optional>

#include "system_load.hpp"

namespace veilcaster::engine {

// The machine's processor time: all processors together, and the idle part of it.
struct MachineTimes {
  std::uint64_t total = 0;
  std::uint64_t idle = 0;
};

// One reading of a process: its CPU time (in the machine times' unit) and its resident memory.
struct ProcessReading {
  std::uint64_t cpu = 0;
  std::uint64_t memory_bytes = 0;
};

class LoadShares {
 public:
  // The load of process `pid` from its reading and the machine's; none without a reading. The
  // share counts from the previous reading of the same process (0 % for its first one).
  std::optional<ProcessLoad> process(int pid, std::optional<ProcessReading> reading,
                                     std::optional<MachineTimes> machine);
  // The machine's busy share since the previous call (0 the first time or without a reading).
  float system(std::optional<MachineTimes> machine);

 private:
  int process_pid_ = -1;
  std::uint64_t process_cpu_ = 0;
  MachineTimes process_machine_;
  MachineTimes system_;
  bool system_seen_ = false;
};

}  // namespace veilcaster::engine
