#pragma once
// Environment variables whose value the program only takes when it is valid Unicode (UTF-8).

#include <optional>
#include <string>
#include <string_view>

namespace veilcaster {

bool is_valid_utf8(std::string_view text);

// The variable's value; nullopt when it is absent or not valid UTF-8.
std::optional<std::string> unicode_env(const char* name);

}  // namespace veilcaster
