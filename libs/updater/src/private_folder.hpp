#pragma once
// Folders below the shared temporary folder that only the current user may use.

#include <filesystem>

#include "veilcaster/core/error.hpp"

namespace veilcaster::updater {

// Creates `folder` with mode 0700 (its missing parents as usual). An existing one is reused only
// when it is a real folder, not a link, and belongs to the current user; it is then made 0700.
// The temporary folder is shared, so anyone could have placed something under this name first.
core::Status make_private_folder(const std::filesystem::path& folder);

// The folders above `folder`, made as usual where they are missing (both systems' first step).
inline core::Status make_parent_folders(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return core::fail(error.message());
  return {};
}

}  // namespace veilcaster::updater
