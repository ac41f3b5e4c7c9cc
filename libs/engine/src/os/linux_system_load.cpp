// The load reader on Linux: /proc/stat for the machine's CPU time, /proc/<pid>/stat and
// /proc/<pid>/statm for a process's CPU time and resident memory.
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "load_shares.hpp"
#include "system_load.hpp"

namespace veilcaster::engine {
namespace {

// All processors, in clock ticks.
std::optional<MachineTimes> read_machine_times() {
  std::ifstream stat("/proc/stat");
  std::string label;
  if (!(stat >> label) || label != "cpu") return std::nullopt;
  // user nice system idle iowait irq softirq steal; guest time is already part of user.
  MachineTimes times;
  for (int field = 0; field < 8; ++field) {
    std::uint64_t value = 0;
    if (!(stat >> value)) return std::nullopt;
    times.total += value;
    if (field == 3 || field == 4) times.idle += value;
  }
  return times;
}

std::optional<std::uint64_t> parse_count(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// utime + stime of a process in clock ticks.
std::optional<std::uint64_t> read_process_ticks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name in parentheses may hold blanks and parentheses: fields start after the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  std::optional<std::uint64_t> utime, stime;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index == 14) utime = parse_count(field);
    if (index == 15) stime = parse_count(field);
  }
  if (!utime || !stime) return std::nullopt;
  return *utime + *stime;
}

std::optional<std::uint64_t> read_resident_bytes(int pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return std::nullopt;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

class ProcLoadReader final : public SystemLoadReader {
 public:
  std::optional<ProcessLoad> refresh_process(int pid) override {
    const auto ticks = read_process_ticks(pid);
    const auto memory = read_resident_bytes(pid);
    if (!ticks || !memory) return std::nullopt;
    return shares_.process(pid, ProcessReading{*ticks, *memory}, read_machine_times());
  }

  float refresh_system_cpu() override { return shares_.system(read_machine_times()); }

 private:
  LoadShares shares_;
};

}  // namespace

std::unique_ptr<SystemLoadReader> make_system_load_reader() { return std::make_unique<ProcLoadReader>(); }

}  // namespace veilcaster::engine
