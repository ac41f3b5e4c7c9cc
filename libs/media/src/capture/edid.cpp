/*
 * Walks the four 18-byte descriptors at offsets 54, 72, 90 and 108 of an EDID base block and
 * returns the text of the first one that is tagged as a monitor name.
 */
#include "edid.hpp"

namespace veilcaster::media {

std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid) {
  if (edid.size() < 128) return std::nullopt;
  for (std::size_t at = 54; at + 18 <= 126; at += 18) {
    const auto d = edid.subspan(at, 18);
    if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC) continue;
    std::string name;
    for (std::size_t i = 5; i < 18 && d[i] != 0x0A; ++i) name.push_back(static_cast<char>(d[i]));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

}  // namespace veilcaster::media
