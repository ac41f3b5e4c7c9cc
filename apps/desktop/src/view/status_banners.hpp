#pragma once
// The banners that close the settings panel: what went wrong that the user should know about,
// each shown only while it holds.

#include <optional>
#include <string>
#include <vector>

#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/shared_state.hpp"
#include "view/colour.hpp"

namespace veilcaster::view {

struct StatusBanner {
  std::string text;
  Colour text_colour;
  Colour background;
  friend bool operator==(const StatusBanner&, const StatusBanner&) = default;
};

// In order: detector, scene (while its check is on), text (while its check is on), capture, then
// the failed settings save, which shows until a save succeeds: the change the user just made is
// kept only until the program ends.
std::vector<StatusBanner> status_banners(const engine::Status& status, const core::Settings& settings,
                                         const std::optional<std::string>& settings_save_error);

}  // namespace veilcaster::view
