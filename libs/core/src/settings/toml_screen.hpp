#pragma once
// The TOML reader we build against (toml++ 3.3 of Debian 12) reaches undefined behaviour on some
// texts instead of reporting an error: valid UTF-8 outside strings (a bare key "xé", a stray "é"
// after a value), a table header whose key starts with a character no key may start with
// ("[=]", "[*]"), a closing bracket of the wrong kind ("[1, }]"), a quote where no key or value
// may start, which the reader takes for part of a bare value ("c=2='é'"), a date followed by a
// space and a time cut off after its first digit ("1979-05-27 0"), and in a multi-line
// basic string a non-ASCII character after a backslash, or after the white space that follows a
// line-ending backslash (three quotes, a backslash, a line feed, "é"). toml++ 3.4 (Debian 13)
// reaches the same branches on every one of them, so newer headers would not spare this check.
// Our writer writes none of them (a backslash becomes two), so such a text is refused before the
// reader sees it.

#include <optional>
#include <string_view>

#include "veilcaster/core/error.hpp"

namespace veilcaster::core {

// An error naming the first such place (line and column from 1, the column counted in bytes),
// or nothing. A UTF-8 byte order mark at the start is allowed.
std::optional<Error> screen_toml_text(std::string_view text);

}  // namespace veilcaster::core
