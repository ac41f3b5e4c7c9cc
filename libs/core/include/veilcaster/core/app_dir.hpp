#pragma once
// The application data folder: logs, the crash record, imported censor images and the settings.

#include <filesystem>
#include <optional>

namespace veilcaster::core {

// The roaming application-data folder joined with "Veilcaster"; "./Veilcaster" when the system
// names no such folder. Asked afresh on every call; creates nothing; never fails.
std::filesystem::path app_dir();

// app_dir for a given roaming base (nullopt: the system could not say).
std::filesystem::path app_dir_under(const std::optional<std::filesystem::path>& roaming_base);

// app_dir joined with "settings.toml".
std::filesystem::path settings_path();

}  // namespace veilcaster::core
