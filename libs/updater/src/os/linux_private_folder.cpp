// Linux only: private update folders through mkdir/lstat.
#include "private_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace veilcaster::updater {
namespace {

// Makes a folder that only its owner can enter. The parents come first, then mkdir, and a folder
// that already exists is accepted only once its type and owner fit, with its mode set back to 0700
// if needed.
std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

}  // namespace

core::Status make_private_folder(const std::filesystem::path& folder) {
  if (auto parents = make_parent_folders(folder); !parents) return parents;
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return core::fail(system_text(errno));

  struct stat info{};
  // lstat does not follow links, so a symbolic link to a directory fails S_ISDIR below and is
  // refused.
  if (::lstat(folder.c_str(), &info) != 0) return core::fail(system_text(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return core::fail(fmt::format("{} ist kein eigener Ordner", folder.string()));
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return core::fail(system_text(errno));
  return {};
}

}  // namespace veilcaster::updater
