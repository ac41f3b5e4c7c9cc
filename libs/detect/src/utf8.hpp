#pragma once
// UTF-8 <-> code points for the text models' own use.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilcaster::detect {

// The code points of `text`; an ill-formed sequence becomes U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

// The single code point `text` consists of, or none when it is empty, longer or ill-formed.
std::optional<char32_t> single_code_point(std::string_view text);

void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view text);

}  // namespace veilcaster::detect
