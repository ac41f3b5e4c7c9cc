// Linux only: the running executable from /proc and the installer start through posix_spawn.
#include "process.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace veilcaster::updater::platform {
namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

}  // namespace

std::string path_text(const std::filesystem::path& path) { return path.string(); }  // bytes as they are

core::Result<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return core::fail(error.message());
  return path;
}

core::Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // A downloaded file has no execute bit; its folder is private, so owner rights suffice.
  if (::chmod(program.c_str(), 0700) != 0) return core::fail(system_text(errno));

  std::vector<std::string> owned{program.string()};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  const int result = ::posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) return core::fail(system_text(result));

  try {
    std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    // NOLINTNEXTLINE(bugprone-empty-catch): without a collector the ended child stays a zombie until we quit
  } catch (const std::system_error&) {
  }
  return {};
}

}  // namespace veilcaster::updater::platform
