#pragma once
// The operating system's side of the installer start.

#include <filesystem>
#include <string>
#include <vector>

#include "veilcaster/core/error.hpp"

namespace veilcaster::updater::platform {

// A path as UTF-8 text for comparing and passing on: what is not valid Unicode (Windows: an
// unpaired surrogate) becomes U+FFFD instead of failing the conversion.
std::string path_text(const std::filesystem::path& path);

// The running program's file; fails with the system's error text.
core::Result<std::filesystem::path> running_executable();

// Makes `program` executable for its owner and starts it with `arguments` in a new session.
// The child is not waited for; its exit is collected in the background so it leaves no zombie.
core::Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace veilcaster::updater::platform
