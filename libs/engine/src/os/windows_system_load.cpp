// The load reader on Windows: GetSystemTimes for the machine's CPU time, GetProcessTimes and
// GetProcessMemoryInfo (working set) for a process.
#include <windows.h>

#include <psapi.h>

#include <memory>

#include "system_load.hpp"

namespace veilcaster::engine {
namespace {

std::uint64_t ticks(const FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

struct CpuTimes {
  std::uint64_t total = 0;  // all processors, in 100 ns units
  std::uint64_t idle = 0;
};

std::optional<CpuTimes> read_machine_times() {
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  // The kernel time includes the idle time.
  return CpuTimes{ticks(kernel) + ticks(user), ticks(idle)};
}

struct ProcessTimes {
  std::uint64_t busy = 0;  // kernel + user, in 100 ns units
  std::uint64_t memory = 0;
};

std::optional<ProcessTimes> read_process(int pid) {
  const DWORD own = GetCurrentProcessId();
  using Process = std::unique_ptr<void, decltype(&CloseHandle)>;
  Process opened(static_cast<DWORD>(pid) == own
                     ? nullptr
                     : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)),
                 CloseHandle);
  HANDLE process = static_cast<DWORD>(pid) == own ? GetCurrentProcess() : opened.get();
  if (process == nullptr) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(process, &counters, sizeof(counters))) return std::nullopt;
  return ProcessTimes{ticks(kernel) + ticks(user), counters.WorkingSetSize};
}

float share_pct(std::uint64_t part, std::uint64_t whole) {
  if (whole == 0) return 0;
  return static_cast<float>(static_cast<double>(part) * 100.0 / static_cast<double>(whole));
}

class WindowsLoadReader final : public SystemLoadReader {
 public:
  std::optional<ProcessLoad> refresh_process(int pid) override {
    const auto process = read_process(pid);
    const auto machine = read_machine_times();
    if (!process) return std::nullopt;
    ProcessLoad load{process->memory, 0};
    if (machine && process_pid_ == pid && machine->total > process_machine_.total && process->busy >= process_busy_) {
      load.cpu_pct = share_pct(process->busy - process_busy_, machine->total - process_machine_.total);
    }
    process_pid_ = pid;
    process_busy_ = process->busy;
    if (machine) process_machine_ = *machine;
    return load;
  }

  float refresh_system_cpu() override {
    const auto machine = read_machine_times();
    if (!machine) return 0;
    float pct = 0;
    if (system_seen_ && machine->total > system_.total && machine->idle >= system_.idle) {
      const std::uint64_t total = machine->total - system_.total;
      const std::uint64_t idle = machine->idle - system_.idle;
      pct = share_pct(total > idle ? total - idle : 0, total);
    }
    system_ = *machine;
    system_seen_ = true;
    return pct;
  }

 private:
  int process_pid_ = -1;
  std::uint64_t process_busy_ = 0;
  CpuTimes process_machine_;
  CpuTimes system_;
  bool system_seen_ = false;
};

}  // namespace

std::unique_ptr<SystemLoadReader> make_system_load_reader() { return std::make_unique<WindowsLoadReader>(); }

}  // namespace veilcaster::engine
