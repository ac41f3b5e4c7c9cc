/*
 * Turns successive counter readings into CPU percentages by dividing the growth since a stored
 * baseline by the growth of the machine's total. process() and system() keep separate baselines,
 * so a call to one does not shorten the interval the other measures.
 */
#include "load_shares.hpp"

namespace veilcaster::engine {
namespace {

float share_pct(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 0;
  return static_cast<float>(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

}  // namespace

std::optional<ProcessLoad> LoadShares::process(int pid, std::optional<ProcessReading> reading,
                                               std::optional<MachineTimes> machine) {
  if (!reading) return std::nullopt;
  ProcessLoad load{reading->memory_bytes, 0};
  // The counters are unsigned, so one that went backwards would wrap to a huge share; such a
  // reading gives 0 %.
  if (machine && process_pid_ == pid && machine->total > process_machine_.total && reading->cpu >= process_cpu_) {
    load.cpu_pct = share_pct(reading->cpu - process_cpu_, machine->total - process_machine_.total);
  }
  process_pid_ = pid;
  process_cpu_ = reading->cpu;
  if (machine) process_machine_ = *machine;
  return load;
}

float LoadShares::system(std::optional<MachineTimes> machine) {
  if (!machine) return 0;
  float pct = 0;
  if (system_seen_ && machine->total > system_.total && machine->idle >= system_.idle) {
    const std::uint64_t total = machine->total - system_.total;
    const std::uint64_t idle = machine->idle - system_.idle;
    // Total up 200 and idle up 150 leaves 50 busy, so 25 %.
    pct = share_pct(total > idle ? total - idle : 0, total);
  }
  system_ = *machine;
  system_seen_ = true;
  return pct;
}

}  // namespace veilcaster::engine
