/*
 * Turns a hotkey text into modifier bits and a key. parse_hotkey splits at each plus sign and
 * lower-cases the parts; the last one goes to key_of, those before it to modifier_of, and the
 * first part not recognised fails the whole text. No modifier is required, so "Space" alone
 * parses.
 */
#include "hotkeys/accelerator.hpp"

#include <array>
#include <optional>

#include <fmt/format.h>

#include "veilcaster/core/text.hpp"

namespace veilcaster::hotkeys {
namespace {

std::optional<std::uint8_t> modifier_of(std::string_view lower) {
  if (lower == "control" || lower == "ctrl") return kControl;
  if (lower == "alt" || lower == "option") return kAlt;
  if (lower == "shift") return kShift;
  if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command") return kSuper;
  return std::nullopt;
}

// A decimal number of one to three digits, without sign.
std::optional<unsigned> small_number(std::string_view digits) {
  // Three digits at most keep the value at 999 or below. Leading zeros pass, so "f01" reads as F1.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

std::optional<Key> key_of(std::string_view lower) {
  if (lower.size() == 4 && lower.starts_with("key") && lower[3] >= 'a' && lower[3] <= 'z') {
    return Key{KeyKind::Letter, static_cast<std::uint8_t>(lower[3] - 'a')};
  }
  if (lower.size() == 6 && lower.starts_with("digit") && lower[5] >= '0' && lower[5] <= '9') {
    return Key{KeyKind::Digit, static_cast<std::uint8_t>(lower[5] - '0')};
  }
  if (lower.starts_with("f")) {
    const auto number = small_number(lower.substr(1));
    if (number && *number >= 1 && *number <= kHighestFunctionKey) {
      return Key{KeyKind::Function, static_cast<std::uint8_t>(*number)};
    }
    // No name in kNamed starts with f, so nothing is left to try.
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, KeyKind>, 5> kNamed{{
      {"end", KeyKind::End},
      {"home", KeyKind::Home},
      {"space", KeyKind::Space},
      {"pageup", KeyKind::PageUp},
      {"pagedown", KeyKind::PageDown},
  }};
  for (const auto& [name, kind] : kNamed) {
    if (lower == name) return Key{kind, 0};
  }
  return std::nullopt;
}

}  // namespace

core::Result<Hotkey> parse_hotkey(std::string_view text) {
  if (text.empty()) return core::fail("leere Tastenkombination");
  Hotkey hotkey;
  for (;;) {
    const auto plus = text.find('+');
    // Without a plus sign, plus is npos and part is the whole rest.
    const std::string_view part = text.substr(0, plus);
    // Catches a missing name at either side of a plus sign: "Alt+" leaves nothing for the second
    // round.
    if (part.empty()) return core::fail("leerer Teil in der Tastenkombination");
    const std::string lower = core::ascii_lowercase(part);
    if (plus == std::string_view::npos) {
      const auto key = key_of(lower);
      if (!key) return core::fail(fmt::format("unbekannte Taste {}", part));
      hotkey.key = *key;
      return hotkey;
    }
    const auto modifier = modifier_of(lower);
    if (!modifier) return core::fail(fmt::format("unbekannte Zusatztaste {}", part));
    // Repeated modifiers merge, and their order does not matter: "Alt+Shift+KeyB" gives 2 | 4 = 6
    // and letter index 1, hence id 0x60001, as does "Shift+Alt+KeyB".
    hotkey.modifiers |= *modifier;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace veilcaster::hotkeys
