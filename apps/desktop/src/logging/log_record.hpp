#pragma once
// The text of one log record in "veilcaster.log":
//   [2025-01-31T12:34:56Z INFO  veilcaster] message
//       continuation lines of the message, indented by 4 spaces
// With colour on, the brackets and the level carry terminal colour codes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "veilcaster/core/log.hpp"

namespace veilcaster {

// Room for "YYYY-MM-DDTHH:MM:SSZ" and a NUL.
inline constexpr std::size_t kUtcStampSize = 21;

// Writes the UTC time `unix_seconds` as RFC 3339 with whole seconds and "Z" into `out` (NUL
// terminated) and returns its length. Allocates nothing, so the crash path may use it.
std::size_t format_utc_stamp(std::int64_t unix_seconds, char (&out)[kUtcStampSize]) noexcept;

std::string format_log_record(const core::LogRecord& record, bool colour);

}  // namespace veilcaster
