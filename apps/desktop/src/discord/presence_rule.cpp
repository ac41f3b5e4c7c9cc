#include "discord/presence_rule.hpp"

#include "veilcaster/core/translation.hpp"

namespace veilcaster::discord {
namespace {

std::string_view state_line(const core::Settings& settings, bool blackout_active) {
  if (blackout_active) return core::tr("Blackout", "Blackout");
  if (!settings.protection_enabled) return core::tr("Protection off", "Schutz aus");
  if (!settings.source) return core::tr("Getting ready", "Bereitet sich vor");
  return core::tr("Protected by on-device AI", "Geschützt durch lokale KI");
}

}  // namespace

PresenceMessage wanted_presence(const core::Settings& settings, bool blackout_active) {
  if (!settings.discord_presence) return std::nullopt;
  return Presence{
      .details = std::string(core::tr("Streaming mature games safely", "Streamt Spiele mit Nacktheit sicher")),
      .state = std::string(state_line(settings, blackout_active)),
      .button_label = std::string(core::tr("Get Veilcaster", "Veilcaster holen")),
  };
}

}  // namespace veilcaster::discord
