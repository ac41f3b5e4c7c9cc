#pragma once
// What every HTTP client of the updater says the same way, whichever system carries it.

#include <chrono>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "veilcaster/core/error.hpp"
#include "veilcaster/core/version.hpp"

namespace veilcaster::updater::http {

// "Veilcaster/<version>"
inline std::string user_agent() { return fmt::format("Veilcaster/{}", core::kVersion); }

inline core::Error status_error(long status) { return core::Error(fmt::format("HTTP-Status {}", status)); }
inline core::Error too_long_error(std::uint64_t limit) {
  return core::Error(fmt::format("Antwort länger als {} Bytes", limit));
}
inline core::Error head_timeout_error(std::chrono::milliseconds limit) {
  return core::Error(fmt::format("keine Antwort innerhalb von {} ms", limit.count()));
}

}  // namespace veilcaster::updater::http
