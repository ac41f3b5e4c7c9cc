#pragma once
// The presence the main view wants shown, from the live settings and the blackout switch.

#include "discord/presence.hpp"
#include "veilcaster/core/settings.hpp"

namespace veilcaster::discord {

// None while the presence is switched off. Otherwise the state line names the first that
// holds: blacked out, protection off, no source chosen, protected. Texts are in the current
// user-interface language.
PresenceMessage wanted_presence(const core::Settings& settings, bool blackout_active);

}  // namespace veilcaster::discord
