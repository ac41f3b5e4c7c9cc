/*
 * Derives the wanted presence purely from its inputs, keeping no state, so it can be recomputed at
 * will and the result compared with an earlier one.
 */
#include "discord/presence_rule.hpp"

#include "veilcaster/core/translation.hpp"
#include "view/status_strip.hpp"

namespace veilcaster::discord {
namespace {

// The order of the tests decides: with protection off and no source chosen, the line reads
// "Protection off", because that test comes first.
std::string_view state_line(const PresenceInputs& in) {
  if (in.blackout_active) return core::tr("Blackout", "Blackout");
  if (!in.settings.protection_enabled) return core::tr("Protection off", "Schutz aus");
  if (!in.source_chosen || view::models_starting(in.settings, in.status))
    return core::tr("Getting ready", "Bereitet sich vor");
  if (view::check_running(in.settings, in.status))
    return core::tr("Protected by on-device AI", "Geschützt durch lokale KI");
  return core::tr("Unprotected", "Ungeschützt");
}

}  // namespace

PresenceMessage wanted_presence(const PresenceInputs& in) {
  // The nullopt is itself a message, the one that clears the presence.
  if (!in.settings.discord_presence) return std::nullopt;
  return Presence{
      .details = std::string(core::tr("Streaming mature games safely", "Streamt Spiele mit Nacktheit sicher")),
      .state = std::string(state_line(in)),
      .button_label = std::string(core::tr("Get Veilcaster", "Veilcaster holen")),
  };
}

}  // namespace veilcaster::discord
