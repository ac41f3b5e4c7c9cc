#pragma once
// Downloads an offered installer into a private folder of its own below the temporary folder,
// computing its SHA-256 digest while writing it.

#include <filesystem>
#include <functional>
#include <string_view>

#include "veilcaster/core/error.hpp"
#include "veilcaster/updater/http_agent.hpp"
#include "veilcaster/updater/update_info.hpp"

namespace veilcaster::updater {

// Receives the share of the installer downloaded so far, 0 to 1.
using DownloadProgress = std::function<void(float)>;

// The folder below the temporary folder that holds the installer of `version`.
std::filesystem::path update_folder(const std::filesystem::path& temporary, std::string_view version);

// True for a text that names one entry of a folder: not empty, not "." or "..", without "/",
// "\" or a drive colon.
bool is_single_component(std::string_view text);

// Streams the installer to "<temp>/veilcaster-update-<version>/<name>" and returns its path.
// The file is created only once the server has answered; it is removed again when its digest
// differs from the offered one ("Prüfsumme stimmt nicht – Download verworfen"). A failed request
// fails with "Download" over its cause; file and read errors carry the system's text alone.
core::Result<std::filesystem::path> download_installer(const UpdateInfo& info, const DownloadProgress& progress,
                                                       const AgentOptions& agent = {});

}  // namespace veilcaster::updater
