/*
 * Filters the presences offered to the presence thread, comparing each with the last one sent;
 * without a channel, offers are dropped.
 */
#include "discord/presence_link.hpp"

#include "veilcaster/core/text.hpp"

namespace veilcaster::discord {

PresenceLink PresenceLink::start(std::string_view configured_app_id, const StartPresenceThread& start_thread) {
  PresenceLink link;
  const std::string_view app_id = core::trim_white_space(configured_app_id);
  if (app_id.empty()) return link;
  auto [sender, receiver] = core::unbounded<PresenceMessage>();
  (void)start_thread(std::move(receiver), std::string(app_id));
  link.sender_ = std::move(sender);
  return link;
}

void PresenceLink::offer(const PresenceMessage& wanted) {
  if (!sender_) return;
  // Nothing counts as sent at first, so even an initial offer of nullopt, which clears the
  // presence, goes out.
  if (last_sent_ && *last_sent_ == wanted) return;
  (void)sender_->send(wanted);  // fails only when the thread has ended
  last_sent_ = wanted;
}

}  // namespace veilcaster::discord
