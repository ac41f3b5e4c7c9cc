#pragma once
// Windows only: a command line that the usual Windows rules (CommandLineToArgvW, the C
// runtime's) split back into exactly the given arguments.

#include <string>
#include <string_view>
#include <vector>

namespace veilcaster::updater::platform {

// Quotes an argument where it holds white space or quotes, or is empty; backslashes are doubled
// only where they come before a quote.
std::wstring quote_argument(std::wstring_view argument);

// The program first, then each argument, separated by single spaces.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& arguments);

}  // namespace veilcaster::updater::platform
