#pragma once
// Release versions as (major, minor, patch), compared field by field.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace veilcaster::updater {

struct VersionTriple {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

// Reads "v0.2", "0.1.14-rc1", " 1.2.3.4 " and the like: white space at both ends and leading
// lower-case "v"s are dropped, anything from the first "-" or "+" on is ignored. The major number
// must be there; a missing or non-numeric minor or patch counts as 0. No triple for an upper-case
// "V", an empty text, a missing major number or one beyond 64 bits.
std::optional<VersionTriple> parse_version(std::string_view text);

}  // namespace veilcaster::updater
