// Loading and saving "settings.toml".
#include "veilcaster/core/settings_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "veilcaster/core/app_dir.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/text.hpp"
#include "veilcaster/core/unique_fd.hpp"

namespace veilcaster::core {
namespace {

namespace fs = std::filesystem;

Error os_error(int code) { return Error(std::system_category().message(code)); }

std::expected<std::string, int> read_whole_file(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(errno);
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

Status write_whole_file_synced(const fs::path& file, std::string_view text) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(os_error(errno));
  while (!text.empty()) {
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  if (fd.close() != 0) return fail(os_error(errno));
  return {};
}

// Makes a finished rename durable; a failure here changes nothing the next load would see.
void sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Keeps a rejected settings file as "settings.toml.bad" (replacing an older one), so the save
// that follows every start cannot destroy the user's only copy. Returns where it is now.
std::optional<fs::path> keep_rejected_file(const fs::path& file) {
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  fs::path backup = file;
  backup += ".bad";
  if (fs::copy_file(file, backup, fs::copy_options::overwrite_existing, error)) {
    VC_LOG_INFO(settings_log_target, "settings.toml gesichert als {}", backup.string());
    return backup;
  }
  // A file that cannot be read cannot be copied, but it can still be moved aside.
  std::error_code move_error;
  fs::rename(file, backup, move_error);
  if (!move_error) {
    VC_LOG_INFO(settings_log_target, "settings.toml gesichert als {}", backup.string());
    return backup;
  }
  VC_LOG_WARN(settings_log_target, "settings.toml konnte nicht gesichert werden: {}", error.message());
  return std::nullopt;
}

LoadedSettings rejected(const fs::path& file, std::string reason) {
  auto kept_as = keep_rejected_file(file);
  return {Settings{}, SettingsRejection{std::move(reason), std::move(kept_as)}};
}

}  // namespace

LoadedSettings read_settings_file(const fs::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) {
    // No file, or a folder on the way is missing or a file: nothing of the user's to lose.
    if (bytes.error() == ENOENT || bytes.error() == ENOTDIR) return {};
    const std::string reason = std::system_category().message(bytes.error());
    VC_LOG_WARN(settings_log_target, "settings.toml nicht lesbar, nutze Standardwerte: {}", reason);
    return rejected(file, reason);
  }
  if (!is_valid_utf8(*bytes)) {
    VC_LOG_WARN(settings_log_target, "settings.toml ist kein gültiges UTF-8, nutze Standardwerte");
    return rejected(file, "kein gültiges UTF-8");
  }
  auto settings = settings_from_toml(*bytes);
  if (!settings) {
    VC_LOG_WARN(settings_log_target, "settings.toml ungültig, nutze Standardwerte: {}", settings.error());
    return rejected(file, fmt::format("{}", settings.error()));
  }
  return {std::move(*settings), std::nullopt};
}

Settings load_settings_file(const fs::path& file) { return read_settings_file(file).settings; }

Status save_settings_file(const Settings& settings, const fs::path& file) {
  const fs::path folder = file.parent_path();
  std::error_code error;
  if (!folder.empty()) {
    fs::create_directories(folder, error);
    if (error) return fail(error.message());
  }
  auto text = settings_to_toml(settings);
  if (!text) return fail(std::move(text.error()));

  // A settings.toml the user made read-only is kept as it is: the rename below would replace it
  // by a writable file. The mode bits are read rather than access(2), which says yes to root.
  struct stat info{};
  if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return fail("settings.toml ist schreibgeschützt");

  fs::path temporary = file;
  temporary.replace_extension("toml.tmp");
  // rename(2) replaces the old file atomically, so the user's file is never half-written; a
  // failed step removes what it left of the temporary file.
  if (auto written = write_whole_file_synced(temporary, *text); !written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    return fail(os_error(code));
  }
  sync_folder(folder);
  return {};
}

Settings Settings::load() { return load_settings_file(settings_path()); }

Status Settings::save() const { return save_settings_file(*this, settings_path()); }

}  // namespace veilcaster::core
