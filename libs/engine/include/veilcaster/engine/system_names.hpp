#pragma once
// The computer's and the user's own names, which the text censor hides when asked to.

#include <string>
#include <vector>

namespace veilcaster::engine {

// Read once per process (the host name, the login and full name of the user's account, and the
// variables COMPUTERNAME, USERNAME and USER) and kept until the process ends.
const std::vector<std::string>& system_names();

// A copy of the list, for the user interface to show which names are hidden.
std::vector<std::string> system_names_copy();

}  // namespace veilcaster::engine
