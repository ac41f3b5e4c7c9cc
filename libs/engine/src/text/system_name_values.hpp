#pragma once
// Where the computer's and the user's own names come from on this system.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilcaster::engine {

// The raw candidates for the system names, in order: what the system itself reports (the host
// name, the login name and the full name of the user's account), then the variables
// COMPUTERNAME, USERNAME and USER. None for a value the system does not have.
std::vector<std::optional<std::string>> system_name_values();

// The full name in an account's comment field: the part before the first comma.
std::string_view account_full_name(std::string_view gecos);

}  // namespace veilcaster::engine
