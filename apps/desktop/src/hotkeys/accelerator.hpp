#pragma once
// Keyboard hotkeys as the settings write them: "+"-separated modifier names followed by one key
// name, such as "Alt+Shift+KeyB". A letter or digit names the key that types it in the layout in
// use ("KeyZ" is the key that types z, wherever the layout puts it; see keyboard_map.hpp), so
// what the user pressed when recording, what the keycap shows and what fires are the same key.

#include <cstdint>
#include <string>
#include <string_view>

#include "veilcaster/core/error.hpp"

namespace veilcaster::hotkeys {

// Modifier bits of a hotkey.
enum Modifier : std::uint8_t { kControl = 1, kAlt = 2, kShift = 4, kSuper = 8 };

// The keys a hotkey can use.
enum class KeyKind : std::uint8_t { Letter, Digit, Function, End, Home, Space, PageUp, PageDown };

struct Key {
  KeyKind kind = KeyKind::Letter;
  std::uint8_t index = 0;  // letter 0 = A, digit 0-9, function key number 1-24; 0 otherwise
  friend bool operator==(const Key&, const Key&) = default;
};

struct Hotkey {
  std::uint8_t modifiers = 0;  // Modifier bits
  Key key;

  // The identifier the key events of this hotkey carry: one per modifier set and key.
  std::uint32_t id() const {
    return std::uint32_t{modifiers} << 16 | std::uint32_t{static_cast<std::uint8_t>(key.kind)} << 8 | key.index;
  }
  friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

inline constexpr std::uint8_t kHighestFunctionKey = 24;

// Reads a hotkey text. Modifier names (Control/Ctrl, Alt/Option, Shift, Super/Meta/Cmd/Command)
// and key names (KeyA-KeyZ, Digit0-Digit9, F1-F24, End, Home, Space, PageUp, PageDown) are
// matched without regard to letter case.
core::Result<Hotkey> parse_hotkey(std::string_view text);

}  // namespace veilcaster::hotkeys
