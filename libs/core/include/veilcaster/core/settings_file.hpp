#pragma once
// The settings file "settings.toml": its text form and its loading and saving.
//
// Loading is tolerant: it always yields a complete record, falling back to the defaults key by
// key for missing keys and as a whole for a file that cannot be read or understood. A file that
// exists but is rejected is first copied aside as "settings.toml.bad", so the next save never
// destroys the user's only copy. Saving is atomic: the text goes to "settings.toml.tmp", which
// then replaces the file in one rename; a failed save removes the temporary file again. A
// settings.toml without write permission is never replaced ("settings.toml ist schreibgeschützt").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "veilcaster/core/error.hpp"
#include "veilcaster/core/settings.hpp"

namespace veilcaster::core {

inline constexpr std::string_view settings_log_target = "veilcaster_core::settings";

// The file text in its fixed layout. Fails only for a text or path that is not valid UTF-8.
Result<std::string> settings_to_toml(const Settings& settings);

// Reads a record from TOML text. Any syntax or content error fails, naming the problem and its
// position; missing keys take their defaults.
Result<Settings> settings_from_toml(std::string_view text);

// Why a settings file that exists was not used, and where it was kept aside.
struct SettingsRejection {
  std::string reason;                            // "Permission denied", the parser's error, …
  std::optional<std::filesystem::path> kept_as;  // none: it could be neither copied nor moved
  friend bool operator==(const SettingsRejection&, const SettingsRejection&) = default;
};

struct LoadedSettings {
  Settings settings;
  std::optional<SettingsRejection> rejected;  // none: read as stored, or no file yet
};

// Loads `file` (see Settings::load); never fails. The rejection says what the user should be
// told when the defaults replaced a file of theirs.
LoadedSettings read_settings_file(const std::filesystem::path& file);
// The same, without the rejection.
Settings load_settings_file(const std::filesystem::path& file);

// Saves to `file`, creating its folder first (see Settings::save).
Status save_settings_file(const Settings& settings, const std::filesystem::path& file);

}  // namespace veilcaster::core
