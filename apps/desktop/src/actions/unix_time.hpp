#pragma once
// Whole Unix seconds for file names; 0 when the clock reads before 1970.

#include <chrono>
#include <cstdint>

namespace veilcaster::actions {

inline std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace veilcaster::actions
