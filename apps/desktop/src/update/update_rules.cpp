/*
 * Answers from its arguments alone whether a check may start or an address may be opened;
 * UpdateControl asks before it acts.
 */
#include "update/update_rules.hpp"

#include "veilcaster/core/text.hpp"

namespace veilcaster::update {

bool automatic_check_due(core::TimePoint created_at, std::optional<core::TimePoint> last_check, core::TimePoint now) {
  // Once a check has started, only this interval counts. The comparison is strict: at exactly 6 h
  // none is due.
  if (last_check) return core::saturating_elapsed(*last_check, now) > kCheckInterval;
  return core::saturating_elapsed(created_at, now) > kFirstCheckAfter;
}

bool allows_automatic_check(const UpdateState& state) {
  return std::holds_alternative<Idle>(state) || std::holds_alternative<UpToDate>(state) ||
         std::holds_alternative<Failed>(state);
}

bool allows_manual_check(const UpdateState& state) {
  return !std::holds_alternative<Downloading>(state) && !std::holds_alternative<Installing>(state) &&
         !std::holds_alternative<Restarting>(state);
}

bool is_web_address(std::string_view address) {
  // Without a colon the whole text counts as the scheme and then fails for lack of "://". Lowering
  // the case lets "HTTPS" through.
  const auto scheme = core::ascii_lowercase(address.substr(0, address.find(':')));
  return (scheme == "http" || scheme == "https") && address.substr(scheme.size()).starts_with("://");
}

}  // namespace veilcaster::update
