#pragma once
// The presence the main view wants shown, from the live settings and the blackout switch.

#include "discord/presence.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/shared_state.hpp"

namespace veilcaster::discord {

struct PresenceInputs {
  const core::Settings& settings;
  bool blackout_active = false;
  bool source_chosen = false;  // set and listed, as the status strip decides it
  const engine::Status& status;
};

// None while the presence is switched off. Otherwise the state line names the first that
// holds: blacked out, protection off, no source chosen or a check still loading (getting
// ready), a switched-on check running (protected), and else unprotected: the audience is never
// told "protected" while nothing checks the picture. Texts are in the current user-interface
// language.
PresenceMessage wanted_presence(const PresenceInputs& in);

}  // namespace veilcaster::discord
