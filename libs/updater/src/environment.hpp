#pragma once
// Reading the process environment as the system stores it.

#include <optional>
#include <string>

namespace veilcaster::updater::platform {

// The variable's value as UTF-8; nullopt when it is absent or its value is not valid Unicode.
// A variable that is set but empty gives an empty text.
std::optional<std::string> unicode_environment_variable(const char* name);

}  // namespace veilcaster::updater::platform
