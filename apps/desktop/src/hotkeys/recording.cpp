/*
 * Interprets key presses in two ways: record_key turns one into a hotkey text, and type_into_term
 * edits a line of text with it. Both work on lower-cased key names and keep no state between
 * calls; the caller acts on the returned step or TermKey. A recorded text is built with
 * recorded_key_part and must pass parse_hotkey, so a returned binding can be parsed again later.
 */
#include "hotkeys/recording.hpp"

#include <array>
#include <utility>

#include "hotkeys/accelerator.hpp"
#include "veilcaster/core/text.hpp"

namespace veilcaster::hotkeys {
namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  // Counts the bytes that start a character: "é" is C3 A9 and counts once.
  for (const char byte : text) count += is_continuation(byte) ? 0 : 1;
  return count;
}

// Below U+0020, U+007F, and the C1 controls U+0080 to U+009F (UTF-8: C2 80 to C2 9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

std::string_view first_line(std::string_view text) {
  const auto feed = text.find('\n');
  if (feed == std::string_view::npos) return text;
  auto line = text.substr(0, feed);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::optional<std::string> recorded_key_part(std::string_view key_name) {
  const std::string name = core::ascii_lowercase(key_name);
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
    return std::string("Key") + static_cast<char>(name[0] - 'a' + 'A');
  }
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return std::string("Digit") + name;
  if (name.size() >= 2 && name[0] == 'f') {
    std::string_view digits = std::string_view(name).substr(1);
    // One plus sign and leading zeros are removed, so "f+07" and "f7" both give "F7".
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
      const auto significant = digits.find_first_not_of('0');
      digits = significant == std::string_view::npos ? std::string_view("0") : digits.substr(significant);
      // The length test comes first so that stoi sees at most 999 and cannot throw. A number that
      // passes here may still be refused by parse_hotkey.
      if (digits.size() <= 3 && std::stoi(std::string(digits)) <= 255) return "F" + std::string(digits);
    }
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNamed{{
      {"end", "End"},
      {"home", "Home"},
      {"space", "Space"},
      {"pageup", "PageUp"},
      {"pagedown", "PageDown"},
  }};
  for (const auto& [lower, part] : kNamed) {
    if (name == lower) return std::string(part);
  }
  return std::nullopt;
}

// Gives names that recorded_key_part accepts, such as "b" for letter index 1; other kinds and
// indexes out of range give an empty string.
std::string letter_or_digit_name(const Key& key) {
  if (key.kind == KeyKind::Letter && key.index < 26) return std::string(1, static_cast<char>('a' + key.index));
  if (key.kind == KeyKind::Digit && key.index < 10) return std::string(1, static_cast<char>('0' + key.index));
  return {};
}

RecordingStep record_key(const KeyDown& key) {
  const std::string name = core::ascii_lowercase(key.key);
  // Tested before the modifiers, so Escape cancels with or without them held.
  if (name == "escape") return {RecordingStep::Kind::Cancel, {}};
  // Shift alone does not count: Shift with a letter yields no binding.
  if (!key.control && !key.alt && !key.platform) return {};
  if (name.starts_with("numpad")) return {RecordingStep::Kind::Keypad, {}};
  auto part = recorded_key_part(key.key);
  // base_key is tried only when the key's own name cannot be recorded.
  if (!part && !key.base_key.empty()) part = recorded_key_part(key.base_key);
  if (!part) return {};
  std::string binding;
  // The order is fixed, whichever modifier was pressed first: "b" with Shift and Control held
  // gives "Control+Shift+KeyB".
  for (const auto& [held, name] : {std::pair{key.control, "Control"}, std::pair{key.alt, "Alt"},
                                   std::pair{key.shift, "Shift"}, std::pair{key.platform, "Super"}}) {
    if (held) binding.append(name).append("+");
  }
  binding += *part;
  if (!parse_hotkey(binding)) return {};  // e.g. F0, or a function key the system has no key for
  return {RecordingStep::Kind::Bind, std::move(binding)};
}

TermKey type_into_term(std::string& input, const KeyDown& key,
                       const std::function<std::optional<std::string>()>& clipboard_text) {
  const std::string name = core::ascii_lowercase(key.key);
  if (name == "v" && (key.control || key.platform)) {
    if (const auto pasted = clipboard_text()) input += first_line(*pasted);  // pastes ignore the limit
    return TermKey::Edited;
  }
  if (name == "enter") return TermKey::Submit;
  if (name == "escape") return TermKey::Discard;
  // Removes one whole character: the trailing continuation bytes first, then the byte that starts
  // it.
  if (name == "backspace") {
    while (!input.empty() && is_continuation(input.back())) input.pop_back();
    if (!input.empty()) input.pop_back();
    return TermKey::Edited;
  }
  // The limit looks at the text before this key. Alt is not tested, so characters typed with it
  // held are still added.
  if (!key.control && !key.platform && !key.text.empty() && !has_control_character(key.text) &&
      scalar_count(input) < kTypedTermLimit) {
    input += key.text;
  }
  return TermKey::Edited;
}

}  // namespace veilcaster::hotkeys
