#pragma once
// The state of the presence thread and what it does after each wait: connect when a presence is
// wanted (never sooner than the retry pause after a failure), set it when it changed, clear it
// and disconnect when none is wanted.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "discord/ipc_connection.hpp"
#include "discord/presence.hpp"
#include "veilcaster/core/clock.hpp"

namespace veilcaster::discord {

struct PresenceConfig {
  std::string app_id;
  std::string site_url;
  IpcOptions ipc;
  std::int64_t started_at_ms = 0;  // the activity's start time, Unix milliseconds
  core::Duration wait = std::chrono::seconds(5);    // longest wait for a message
  core::Duration retry = std::chrono::seconds(20);  // pause after a failed connect or set
};

// The wall clock in Unix milliseconds; 0 before 1970.
std::int64_t unix_millis_now();

class PresenceWorker {
 public:
  // `clock` must be the one the caller's waits run on.
  PresenceWorker(PresenceConfig config, const core::Clock& clock);

  // When the next wait for a message ends; none when that time cannot be represented.
  std::optional<core::TimePoint> wait_deadline() const;
  // A message arrived: it becomes the wanted presence.
  void on_message(PresenceMessage message);
  // A wait ended without a message.
  void on_wait_ended();
  // The channel closed: the connection is closed as it is, the activity is not cleared.
  void on_channel_closed();

  bool connected() const { return connection_.has_value(); }

 private:
  void apply();

  PresenceConfig config_;
  const core::Clock& clock_;
  PresenceMessage desired_;
  PresenceMessage applied_;  // set successfully over the current connection
  std::optional<IpcConnection> connection_;
  core::TimePoint next_attempt_;
};

}  // namespace veilcaster::discord
