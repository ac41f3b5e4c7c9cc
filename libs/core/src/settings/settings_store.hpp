#pragma once
// What the settings file needs of the file system: settings_file.cpp holds the rules (what is
// kept, what is reported), linux_settings_store.cpp and windows_settings_store.cpp the calls.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "veilcaster/core/error.hpp"

namespace veilcaster::core::settings_store {

struct ReadFailure {
  bool missing = false;  // the file or a folder on its way does not exist
  std::string text;      // the system's text
};

std::expected<std::string, ReadFailure> read_whole_file(const std::filesystem::path& file);

// True when `file` is a regular file that its owner made read-only.
bool is_read_only_file(const std::filesystem::path& file);

// Writes `text` to `file` (created or truncated) and flushes it to the disk.
Status write_file_synced(const std::filesystem::path& file, std::string_view text);

// Puts `temporary` in the place of `file` in one atomic step that is durable when it returns.
Status replace_file(const std::filesystem::path& temporary, const std::filesystem::path& file);

// Removes what a failed save left behind; failures are ignored.
void remove_file(const std::filesystem::path& file);

}  // namespace veilcaster::core::settings_store
