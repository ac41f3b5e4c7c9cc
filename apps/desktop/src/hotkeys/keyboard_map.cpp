/*
 * Searches a layout's symbol list in both directions: from a letter or digit to the key that types
 * it, and from a keycode back to its letter or digit. Both read through symbol_at, which answers 0
 * for anything outside the list, and classify the symbol with letter_or_digit.
 */
#include "hotkeys/keyboard_map.hpp"

namespace veilcaster::hotkeys {
namespace {

// The keys the list holds completely.
std::size_t key_count(const KeyboardMap& map) {
  return map.symbols_per_key == 0 ? 0 : map.symbols.size() / map.symbols_per_key;
}

// The symbol a key types at `level` (0 plain, 1 with Shift) in the first group; 0 when none.
std::uint32_t symbol_at(const KeyboardMap& map, std::uint8_t keycode, std::size_t level) {
  if (keycode < map.first_keycode || level >= map.symbols_per_key) return 0;
  // With first_keycode 8 and two symbols per key, keycode 10 has index 2: symbols[4] plain,
  // symbols[5] shifted.
  const std::size_t index = keycode - map.first_keycode;
  if (index >= key_count(map)) return 0;
  return map.symbols[index * map.symbols_per_key + level];
}

std::optional<Key> letter_or_digit(std::uint32_t symbol, bool letters) {
  if (letters && symbol >= 'a' && symbol <= 'z') return Key{KeyKind::Letter, static_cast<std::uint8_t>(symbol - 'a')};
  if (letters && symbol >= 'A' && symbol <= 'Z') return Key{KeyKind::Letter, static_cast<std::uint8_t>(symbol - 'A')};
  if (symbol >= '0' && symbol <= '9') return Key{KeyKind::Digit, static_cast<std::uint8_t>(symbol - '0')};
  return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> keycode_typing(const KeyboardMap& map, const Key& key) {
  if (key.kind != KeyKind::Letter && key.kind != KeyKind::Digit) return std::nullopt;
  const std::size_t keys = key_count(map);
  // Level is the outer loop so that a plain match on any key wins over a shifted one on a lower
  // keycode.
  for (std::size_t level = 0; level < 2; ++level) {
    // The bound of 255 keeps the cast below from wrapping round to a wrong keycode.
    for (std::size_t i = 0; i < keys && map.first_keycode + i <= 255; ++i) {
      const auto keycode = static_cast<std::uint8_t>(map.first_keycode + i);
      if (letter_or_digit(symbol_at(map, keycode, level), /*letters=*/true) == key) return keycode;
    }
  }
  return std::nullopt;
}

std::optional<Key> letter_or_digit_at(const KeyboardMap& map, std::uint8_t keycode) {
  if (auto plain = letter_or_digit(symbol_at(map, keycode, 0), /*letters=*/true)) return plain;
  return letter_or_digit(symbol_at(map, keycode, 1), /*letters=*/false);
}

}  // namespace veilcaster::hotkeys
