#pragma once
// Asks the update server whether a newer release than the running one is offered.

#include <optional>
#include <string>
#include <string_view>

#include "veilcaster/core/error.hpp"
#include "veilcaster/updater/http_agent.hpp"
#include "veilcaster/updater/update_info.hpp"

namespace veilcaster::updater {

// The update server's address without trailing "/": VEILCASTER_UPDATE_URL when it is set and
// valid UTF-8 (an empty value stays empty), otherwise the built-in address.
std::string update_base_url();

// The built-in address of the update server.
std::string_view default_update_base();

// Reads "<base>/latest.json" and compares its version with `current`. No update (nullopt) when
// either version does not parse, the offered one is not newer, or it has no Windows installer.
// Fails with "Update-Server nicht erreichbar" or "Update-Manifest" over the cause, or with
// "Manifest ohne gültige Prüfsumme".
core::Result<std::optional<UpdateInfo>> check_for_update(std::string_view base, std::string_view current,
                                                         const AgentOptions& agent = {});

}  // namespace veilcaster::updater
