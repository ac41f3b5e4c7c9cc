/*
 * Runs the presence worker on a detached thread, driven by the message channel. The receiver and
 * the application id move into the thread, which builds the worker and then alternates between
 * waiting and calling it. Closing the channel is what ends the loop, and with it the thread
 * function.
 */
#include "discord/presence_thread.hpp"

#include "veilcaster/core/thread.hpp"

namespace veilcaster::discord {

std::string configured_app_id() { return VEILCASTER_DISCORD_APP_ID; }
std::string product_site_url() { return VEILCASTER_SITE_BASE; }

namespace {

// The next message, or Empty once the deadline has passed; no deadline waits without limit.
std::expected<PresenceMessage, core::RecvError> next_message(core::Receiver<PresenceMessage>& messages,
                                                             std::optional<core::TimePoint> deadline) {
  if (deadline) return messages.recv_until(*deadline);
  if (auto received = messages.recv()) return std::move(*received);
  return std::unexpected(core::RecvError::Disconnected);
}

}  // namespace

void run_presence_loop(core::Receiver<PresenceMessage>& messages, PresenceWorker& worker) {
  for (;;) {
    // The deadline is asked for anew each round, so one the worker changes during a call applies
    // from the next wait on.
    auto message = next_message(messages, worker.wait_deadline());
    if (message) {
      worker.on_message(std::move(*message));
    } else if (message.error() == core::RecvError::Empty) {
      worker.on_wait_ended();
    } else {
      // The worker gets this one last call before the loop returns; its owner destroys it
      // afterwards.
      worker.on_channel_closed();
      return;
    }
  }
}

void discord_thread_main(core::Receiver<PresenceMessage> messages, std::string app_id) {
  PresenceConfig config;
  config.app_id = std::move(app_id);
  config.site_url = product_site_url();
  // Taken once as the thread starts, so the worker's configuration holds the same start time for
  // the whole run.
  config.started_at_ms = unix_millis_now();
  PresenceWorker worker(std::move(config), core::SystemClock::instance());
  run_presence_loop(messages, worker);
}

core::Status start_discord_thread(core::Receiver<PresenceMessage> messages, std::string app_id) {
  return core::spawn_detached("veilcaster-discord",
                              [messages = std::move(messages), app_id = std::move(app_id)]() mutable {
                                // Moving the captures on needs the lambda to be `mutable`, since
                                // they would otherwise be const; the lambda can therefore do its
                                // work only once.
                                discord_thread_main(std::move(messages), std::move(app_id));
                              });
}

}  // namespace veilcaster::discord
