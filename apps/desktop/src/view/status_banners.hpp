#pragma once
// The settings panel's banners: what went wrong that the user should know about, each shown
// only while it holds. The checks' and the capture's close the panel; the settings file's own
// lead it, where they are seen without scrolling.

#include <optional>
#include <string>
#include <vector>

#include "veilcaster/core/settings.hpp"
#include "veilcaster/core/settings_file.hpp"
#include "veilcaster/engine/shared_state.hpp"
#include "view/colour.hpp"

namespace veilcaster::view {

struct StatusBanner {
  std::string text;
  Colour text_colour;
  Colour background;
  friend bool operator==(const StatusBanner&, const StatusBanner&) = default;
};

// In order: detector, scene (while its check is on), text (while its check is on), capture.
std::vector<StatusBanner> status_banners(const engine::Status& status, const core::Settings& settings);

// In order: the settings file that could not be read at start (for the whole run: the defaults
// replaced it, and it was kept aside where the banner says), then the failed save, which shows
// until a save succeeds: the change the user just made is kept only until the program ends.
std::vector<StatusBanner> settings_file_banners(const std::optional<core::SettingsRejection>& load_rejection,
                                                const std::optional<std::string>& settings_save_error);

}  // namespace veilcaster::view
