// Loading and saving "settings.toml".
#include "veilcaster/core/settings_file.hpp"

#include <system_error>
#include <utility>

#include "settings_store.hpp"
#include "veilcaster/core/app_dir.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/text.hpp"

namespace veilcaster::core {
namespace {

namespace fs = std::filesystem;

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
  auto bytes = settings_store::read_whole_file(file);
  if (!bytes) {
    // No file, or a folder on the way is missing or a file: nothing of the user's to lose.
    if (bytes.error().missing) return {};
    VC_LOG_WARN(settings_log_target, "settings.toml nicht lesbar, nutze Standardwerte: {}", bytes.error().text);
    return rejected(file, bytes.error().text);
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

  // A settings.toml the user made read-only is kept as it is: the replace below would put a
  // writable file in its place.
  if (settings_store::is_read_only_file(file)) return fail("settings.toml ist schreibgeschützt");

  fs::path temporary = file;
  temporary.replace_extension("toml.tmp");
  // The temporary file replaces the old one atomically, so the user's file is never
  // half-written; a failed step removes what it left of the temporary file.
  if (auto written = settings_store::write_file_synced(temporary, *text); !written) {
    settings_store::remove_file(temporary);
    return written;
  }
  if (auto replaced = settings_store::replace_file(temporary, file); !replaced) {
    settings_store::remove_file(temporary);
    return replaced;
  }
  return {};
}

Settings Settings::load() { return load_settings_file(settings_path()); }

Status Settings::save() const { return save_settings_file(*this, settings_path()); }

}  // namespace veilcaster::core
