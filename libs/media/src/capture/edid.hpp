#pragma once
// The name a monitor reports of itself in its EDID block.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veilcaster::media {

// The text of the monitor-name descriptor (tag 0xFC) of a 128-byte EDID base block, without its
// line feed and trailing spaces; nullopt when there is none or it is empty.
std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid);

}  // namespace veilcaster::media
