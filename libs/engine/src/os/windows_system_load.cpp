// The load reader on Windows: GetSystemTimes for the machine's CPU time, GetProcessTimes and
// GetProcessMemoryInfo (working set) for a process.
#include <windows.h>

#include <psapi.h>

#include <memory>

#include "load_shares.hpp"
#include "system_load.hpp"

namespace veilcaster::engine {
namespace {

std::uint64_t ticks(const FILETIME& time) { return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

// All processors, in 100 ns units.
std::optional<MachineTimes> read_machine_times() {
  FILETIME idle{}, kernel{}, user{};
  if (!GetSystemTimes(&idle, &kernel, &user)) return std::nullopt;
  // The kernel time includes the idle time.
  return MachineTimes{ticks(kernel) + ticks(user), ticks(idle)};
}

// Kernel and user time in 100 ns units, and the working set.
std::optional<ProcessReading> read_process(int pid) {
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
  return ProcessReading{ticks(kernel) + ticks(user), counters.WorkingSetSize};
}

class WindowsLoadReader final : public SystemLoadReader {
 public:
  std::optional<ProcessLoad> refresh_process(int pid) override {
    return shares_.process(pid, read_process(pid), read_machine_times());
  }
  float refresh_system_cpu() override { return shares_.system(read_machine_times()); }

 private:
  LoadShares shares_;
};

}  // namespace

std::unique_ptr<SystemLoadReader> make_system_load_reader() { return std::make_unique<WindowsLoadReader>(); }

}  // namespace veilcaster::engine
