// Windows: the system's precise wall clock (the C++ library's system clock is the coarse one
// here).
#include <windows.h>

#include "writer_clock.hpp"

namespace veilcaster::vcam {

std::uint64_t writer_time_ms() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // 100 ns ticks since 1601-01-01; the Unix epoch is 11,644,473,600 s later.
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  constexpr std::uint64_t kEpochMs = 11'644'473'600'000ull;
  const std::uint64_t ms = ticks / 10'000;
  return ms > kEpochMs ? ms - kEpochMs : 0;
}

}  // namespace veilcaster::vcam
