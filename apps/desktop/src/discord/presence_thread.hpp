#pragma once
// The thread "veilcaster-discord": it owns the connection to the local Discord client and
// follows the presence messages of the main view until their channel closes.

#include <string>

#include "discord/presence.hpp"
#include "discord/presence_worker.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::discord {

// The build's Discord application id (empty: no presence) and the product's web site.
std::string configured_app_id();
std::string product_site_url();

// Waits for messages, at most `wait` each time, and hands each outcome to the worker; returns
// once the channel has closed.
void run_presence_loop(core::Receiver<PresenceMessage>& messages, PresenceWorker& worker);

// The thread's body with the program's own configuration and clock.
void discord_thread_main(core::Receiver<PresenceMessage> messages, std::string app_id);

// Starts the detached thread "veilcaster-discord" running discord_thread_main.
core::Status start_discord_thread(core::Receiver<PresenceMessage> messages, std::string app_id);

}  // namespace veilcaster::discord
