#pragma once
// When an automatic update check is due and which states allow a check.

#include <chrono>
#include <optional>
#include <string_view>

#include "update/update_state.hpp"
#include "veilcaster/core/clock.hpp"

namespace veilcaster::update {

inline constexpr std::chrono::seconds kFirstCheckAfter{5};
inline constexpr std::chrono::seconds kCheckInterval{6 * 60 * 60};

// More than 5 s after the view was built while no check has run, or more than 6 h after the last
// check that was started. Time running backwards counts as none passed.
bool automatic_check_due(core::TimePoint created_at, std::optional<core::TimePoint> last_check, core::TimePoint now);

// Automatic checks start only from a state that shows no offer and no work in progress.
bool allows_automatic_check(const UpdateState& state);

// A manual check is ignored while an update is downloading, installing or restarting: its
// result would replace that state, so the program would not quit for the running installer or
// would offer a second download over the file being installed.
bool allows_manual_check(const UpdateState& state);

// Only web addresses are handed to the browser as release pages.
bool is_web_address(std::string_view address);

}  // namespace veilcaster::update
