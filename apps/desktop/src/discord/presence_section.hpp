#pragma once
// What the settings panel's Discord section shows: a card titled "Discord" with one row and the
// switch "discord". Without a Discord application id there is no section at all.

#include <optional>
#include <string>
#include <string_view>

#include "veilcaster/core/settings.hpp"

namespace veilcaster::discord {

struct PresenceSection {
  std::string title;  // "Discord" in every language
  std::string row_title;
  std::string row_description;
  bool switch_on = false;  // what the switch shows: the live discord_presence
};

// None when the configured application id is blank. Texts are in the current language.
std::optional<PresenceSection> presence_section(std::string_view configured_app_id, const core::Settings& settings);

}  // namespace veilcaster::discord
