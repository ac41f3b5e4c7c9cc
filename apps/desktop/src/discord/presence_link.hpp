#pragma once
// The main view's end of the presence channel: it sends a presence only when it differs from
// the one sent last, and never blocks.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "discord/presence.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::discord {

using StartPresenceThread = std::function<core::Status(core::Receiver<PresenceMessage>, std::string app_id)>;

class PresenceLink {
 public:
  // No Discord: nothing is ever sent.
  PresenceLink() = default;

  // With an application id that is not blank, creates the channel and starts the thread on its
  // receiving end; a thread that cannot start is ignored (what is sent then goes nowhere).
  static PresenceLink start(std::string_view configured_app_id, const StartPresenceThread& start_thread);

  // Sends `wanted` unless it equals what was sent last.
  void offer(const PresenceMessage& wanted);

  bool has_channel() const { return sender_.has_value(); }

 private:
  std::optional<core::Sender<PresenceMessage>> sender_;
  std::optional<PresenceMessage> last_sent_;  // none: nothing sent yet
};

}  // namespace veilcaster::discord
