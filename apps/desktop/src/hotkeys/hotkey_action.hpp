#pragma once
// What a global hotkey or a bound mouse button does, and the bindings the tick resolves
// presses with (kept in hotkeys/hotkey_registry.hpp).

#include <cstdint>
#include <string_view>

#include "hotkeys/accelerator.hpp"

namespace veilcaster::hotkeys {

enum class HotkeyAction : std::uint8_t { Blackout, Protection, Dump };

constexpr std::string_view action_name(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::Blackout: return "Blackout";
    case HotkeyAction::Protection: return "Protection";
    case HotkeyAction::Dump: return "Dump";
  }
  return "Blackout";
}

// A keyboard hotkey the system has registered for us, by the identifier its events carry.
struct RegisteredHotkey {
  std::uint32_t id = 0;
  HotkeyAction action = HotkeyAction::Blackout;
  Hotkey hotkey;  // what to unregister
};

// A mouse button (code 3 middle, 4 back, 5 forward) bound to an action.
struct MouseBinding {
  std::uint8_t button = 0;
  HotkeyAction action = HotkeyAction::Blackout;
};

struct HotkeyEvent {
  std::uint32_t id = 0;
  bool pressed = true;  // false: the key was released
};

}  // namespace veilcaster::hotkeys
