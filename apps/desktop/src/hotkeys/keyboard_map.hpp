#pragma once
// Which key types which letter or digit in the keyboard layout in use. A hotkey text names its
// letter or digit by what the key types ("KeyZ" is the key that types z), the way the user
// pressed it when recording and the way the keycap shows it; before a key is grabbed its text
// is looked up here, and again whenever the layout changes.

#include <cstdint>
#include <optional>
#include <vector>

#include "hotkeys/accelerator.hpp"

namespace veilcaster::hotkeys {

// The symbols of every key as the window system lists them: `symbols_per_key` entries per
// keycode from `first_keycode` on, the first group's plain symbol first, then its shifted one.
// Symbols of Latin letters and digits are their ASCII codes.
struct KeyboardMap {
  std::uint8_t first_keycode = 8;
  std::uint8_t symbols_per_key = 0;
  std::vector<std::uint32_t> symbols;
};

// The lowest keycode that types the letter or digit plainly; failing that, the lowest that
// types it with Shift (digits on French keyboards). None for other kinds of key, or when no key
// of the layout types it.
std::optional<std::uint8_t> keycode_typing(const KeyboardMap& map, const Key& key);

// The letter or digit a key types plainly, else the digit it types with Shift; none for keys
// that type neither (keypad keys type keypad symbols, not digits).
std::optional<Key> letter_or_digit_at(const KeyboardMap& map, std::uint8_t keycode);

}  // namespace veilcaster::hotkeys
