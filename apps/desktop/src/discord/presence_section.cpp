/*
 * Decides whether the settings panel gets a Discord section and fills in its texts and switch
 * position from the given settings.
 */
#include "discord/presence_section.hpp"

#include "veilcaster/core/text.hpp"
#include "veilcaster/core/translation.hpp"

namespace veilcaster::discord {

std::optional<PresenceSection> presence_section(std::string_view configured_app_id, const core::Settings& settings) {
  // The same blank test as in PresenceLink::start: an id that yields no section there yields no
  // channel either.
  if (core::trim_white_space(configured_app_id).empty()) return std::nullopt;
  return PresenceSection{
      .title = "Discord",
      .row_title = std::string(core::tr("Discord status", "Discord-Status")),
      .row_description = std::string(core::tr("Shows Veilcaster with a link to the website in your profile",
                                              "Zeigt Veilcaster mit Link zur Website in deinem Profil")),
      .switch_on = settings.discord_presence,
  };
}

}  // namespace veilcaster::discord
