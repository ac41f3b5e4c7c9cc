#pragma once
// The bodies of the update check and download threads. They report only by storing into the
// update-state cell.

#include "update/update_state.hpp"
#include "veilcaster/updater/http_agent.hpp"

namespace veilcaster::update {

// Checks the update server: UpToDate, Available, or on failure (logged) Failed for a manual
// check and Idle for an automatic one. The result never replaces an update under way.
void update_check_worker(SharedUpdateCell state, bool manual, const updater::AgentOptions& agent);

// Downloads and verifies the installer with Downloading progress, then Installing, then starts
// it and stores Restarting; Failed with the error chain when any step fails.
void update_download_worker(updater::UpdateInfo info, SharedUpdateCell state, const updater::AgentOptions& agent);

}  // namespace veilcaster::update
