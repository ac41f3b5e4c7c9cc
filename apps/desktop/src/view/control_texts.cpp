/*
 * Builds short display texts from plain values; words that differ by language go through core::tr
 * at each call, so they follow the language set at that moment.
 */
#include "view/control_texts.hpp"

#include <fmt/format.h>

#include <cmath>

#include "veilcaster/core/text.hpp"
#include "veilcaster/core/translation.hpp"

namespace veilcaster::view {
namespace {

// Modifier names match in any case, but the prefixes need their exact spelling: "CONTROL" gives
// "Ctrl", while "keyb" stays "keyb".
std::string hotkey_part_text(std::string_view part) {
  const std::string lower = core::ascii_lowercase(part);
  if (lower == "alt" || lower == "option") return "Alt";
  if (lower == "ctrl" || lower == "control") return "Ctrl";
  if (lower == "shift") return "Shift";
  if (lower == "cmd" || lower == "meta" || lower == "super" || lower == "command") return "Win";
  if (part.starts_with("Key")) return std::string(part.substr(3));
  if (part.size() >= 5 && part.starts_with("Digit")) return std::string(part.substr(5));
  return std::string(part);
}

}  // namespace

std::string whole_number_text(float value) {
  if (!std::isfinite(value)) return "0";
  return fmt::format("{}", std::llround(static_cast<double>(value)));
}

std::string delay_value_text(std::uint32_t ms) {
  if (ms < 1000) return std::string(core::tr("Off", "Aus"));
  if (ms < 60000) return fmt::format("+{} s", ms / 1000);
  // The seconds are padded to two digits: 65000 ms gives 1 and 5, shown as "+1:05 min".
  return fmt::format("+{}:{:02} min", ms / 60000, (ms / 1000) % 60);
}

std::string hotkey_display_text(std::string_view binding) {
  if (binding == "Mouse3") return std::string(core::tr("Middle click", "Mittelklick"));
  if (binding == "Mouse4") return std::string(core::tr("Mouse 4", "Maus 4"));
  if (binding == "Mouse5") return std::string(core::tr("Mouse 5", "Maus 5"));
  std::string shown;
  // Each round turns the part up to the next plus sign; the last part has none and ends the loop.
  // "control+KeyB" becomes "Ctrl", then "Ctrl+", then "Ctrl+B".
  for (std::size_t start = 0;;) {
    const std::size_t plus = binding.find('+', start);
    shown += hotkey_part_text(
        binding.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) return shown;
    shown += '+';
    start = plus + 1;
  }
}

}  // namespace veilcaster::view
