#pragma once
// Small checks and cuts on UTF-8 text that several components need.

#include <cstddef>
#include <string>
#include <string_view>

namespace veilcaster::core {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text without Unicode White_Space at either end. Ill-formed bytes are kept as they are.
std::string_view trim_white_space(std::string_view text);

// The text with the ASCII letters A-Z lower-cased; every other byte unchanged.
std::string ascii_lowercase(std::string_view text);

// Full Unicode lower-casing in the root locale (a word-final capital sigma becomes a final
// small sigma); ill-formed bytes are kept as they are.
std::string unicode_lowercase(std::string_view text);

// How many characters are not Unicode White_Space; an ill-formed byte counts as one.
std::size_t non_white_space_count(std::string_view text);

}  // namespace veilcaster::core
