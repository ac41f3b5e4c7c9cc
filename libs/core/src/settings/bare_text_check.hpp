#pragma once
// The TOML reader we build against reaches undefined behaviour on some valid UTF-8 outside
// strings (a bare key "xé" or a stray "é" after a value). Nothing outside strings and comments
// may be non-ASCII in a settings file anyway, so such a file is refused before it is parsed.

#include <optional>
#include <string_view>

#include "veilcaster/core/error.hpp"

namespace veilcaster::core {

// An error naming the first non-ASCII byte outside strings and comments (line and column from 1,
// the column counted in bytes), or nothing. A UTF-8 byte order mark at the start is allowed.
std::optional<Error> find_non_ascii_outside_strings(std::string_view text);

}  // namespace veilcaster::core
