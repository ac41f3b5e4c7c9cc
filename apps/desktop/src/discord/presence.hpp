#pragma once
// What the program shows as the user's status in the local Discord client.

#include <optional>
#include <string>

namespace veilcaster::discord {

struct Presence {
  std::string details;       // the tagline
  std::string state;         // protected, blacked out, not yet set up, ...
  std::string button_label;  // the one button, leading to the product's web site

  friend bool operator==(const Presence&, const Presence&) = default;
};

// One message to the presence thread: the presence to show, or none to clear it.
using PresenceMessage = std::optional<Presence>;

}  // namespace veilcaster::discord
