/*
 * Derives the settings path from the platform's roaming folder; without one, the relative
 * "./Veilcaster/settings.toml" is used and follows the working directory.
 */
#include "veilcaster/core/app_dir.hpp"

#include "veilcaster/core/platform.hpp"

namespace veilcaster::core {

std::filesystem::path app_dir_under(const std::optional<std::filesystem::path>& roaming_base) {
  return roaming_base.value_or(".") / "Veilcaster";
}

std::filesystem::path app_dir() { return app_dir_under(platform::roaming_app_data()); }

std::filesystem::path settings_path() { return app_dir() / "settings.toml"; }

}  // namespace veilcaster::core
