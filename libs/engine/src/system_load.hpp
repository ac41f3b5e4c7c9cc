#pragma once
// CPU and memory load of a process and of the whole machine, as the insights samples show it.

#include <cstdint>
#include <memory>
#include <optional>

namespace veilcaster::engine {

struct ProcessLoad {
  std::uint64_t memory_bytes = 0;  // resident memory
  float cpu_pct = 0;               // share of all processors since the previous refresh
};

class SystemLoadReader {
 public:
  virtual ~SystemLoadReader() = default;
  // Refreshes and returns the figures of process `pid`; none when there is no such process.
  // The first refresh of a process reads 0 % CPU.
  virtual std::optional<ProcessLoad> refresh_process(int pid) = 0;
  // Refreshes and returns the machine's CPU use since the previous call (0 the first time).
  virtual float refresh_system_cpu() = 0;
};

// The reader of this platform.
std::unique_ptr<SystemLoadReader> make_system_load_reader();

}  // namespace veilcaster::engine
