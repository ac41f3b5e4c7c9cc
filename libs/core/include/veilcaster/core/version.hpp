#pragma once
// The program's version, as it appears in the log, crash records, reports and settings.

#include <string_view>

namespace veilcaster::core {

inline constexpr std::string_view kVersion = "0.1.14";

}  // namespace veilcaster::core
