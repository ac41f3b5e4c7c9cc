#pragma once
// Turning key presses in the main window into hotkey texts, and typing into the watched-term
// input. Key names are those of qt_keys.hpp: "a".."z", "0".."9", "f1".., "end", "home",
// "space", "pageup", "pagedown", "escape", "enter", "backspace", ...; keys of the keypad have
// names starting with "numpad".

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hotkeys/accelerator.hpp"

namespace veilcaster::hotkeys {

// One key-down event: the key's name, the text it types (if any) and the held modifiers.
struct KeyDown {
  std::string key;
  std::string text;
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;  // the Windows or Super key
  // The letter or digit the pressed key types in the current layout ("1" for Shift+1, where
  // `key` names the "!" it typed); empty when unknown.
  std::string base_key{};
};

// What a key press does while a hotkey slot is being recorded.
struct RecordingStep {
  // Keypad: a keypad key, which no binding can name; recording goes on and the user is told why.
  enum class Kind { Ignore, Cancel, Bind, Keypad };
  Kind kind = Kind::Ignore;
  std::string binding;  // the new hotkey text for Bind

  friend bool operator==(const RecordingStep&, const RecordingStep&) = default;
};

// The key part of a recorded binding ("KeyB", "Digit7", "F5", "End", ...), or none for a key
// that cannot be recorded.
std::optional<std::string> recorded_key_part(std::string_view key_name);

// The key name of a letter or digit ("a", "7"); empty for other keys.
std::string letter_or_digit_name(const Key& key);

// Escape cancels; a recordable key with Control, Alt or the platform key held (Shift alone is not
// enough) binds, modifiers written in the order Control, Alt, Shift, Super, as long as the text
// parses as a hotkey. A key whose own name is not recordable binds by its base key (Shift+1
// gives Digit1). Keypad keys are refused; anything else is ignored and recording goes on.
RecordingStep record_key(const KeyDown& key);

// What a key press did to the watched-term input.
enum class TermKey { Edited, Submit, Discard };

inline constexpr std::size_t kTypedTermLimit = 80;  // Unicode scalar values

// Applies one key press to the input's text: Control/platform+V pastes the clipboard's first
// line, Enter submits, Escape discards, Backspace removes the last character, any other key
// appends its typed text unless that holds control characters or the text is at the limit.
TermKey type_into_term(std::string& input, const KeyDown& key,
                       const std::function<std::optional<std::string>()>& clipboard_text);

}  // namespace veilcaster::hotkeys
