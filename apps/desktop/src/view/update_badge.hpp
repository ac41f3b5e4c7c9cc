#pragma once
// The header's update badge: shown while an update is offered or being installed, and after a
// failure of a check started in this run.

#include <optional>
#include <string>

#include "update/update_state.hpp"
#include "view/colour.hpp"

namespace veilcaster::view {

struct UpdateBadge {
  std::string text;
  Colour background;
  Colour hover_background;  // the same as background unless the badge is clickable
  Colour colour;            // text and icon
  bool clickable = false;   // only an offered update
};

std::optional<UpdateBadge> update_badge(const update::UpdateState& state, bool check_started);

}  // namespace veilcaster::view
