#include "hotkeys/qt_keys.hpp"

#include <array>
#include <utility>

namespace veilcaster::hotkeys {

std::string qt_key_name(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string(1, static_cast<char>('0' + (key - Qt::Key_0)));
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return "f" + std::to_string(key - Qt::Key_F1 + 1);
  static constexpr std::array<std::pair<int, const char*>, 20> kNamed{{
      {Qt::Key_Escape, "escape"},       {Qt::Key_Return, "enter"},    {Qt::Key_Enter, "enter"},
      {Qt::Key_Backspace, "backspace"}, {Qt::Key_Tab, "tab"},         {Qt::Key_Space, "space"},
      {Qt::Key_Home, "home"},           {Qt::Key_End, "end"},         {Qt::Key_PageUp, "pageup"},
      {Qt::Key_PageDown, "pagedown"},   {Qt::Key_Insert, "insert"},   {Qt::Key_Delete, "delete"},
      {Qt::Key_Left, "left"},           {Qt::Key_Right, "right"},     {Qt::Key_Up, "up"},
      {Qt::Key_Down, "down"},           {Qt::Key_Control, "control"}, {Qt::Key_Alt, "alt"},
      {Qt::Key_Shift, "shift"},         {Qt::Key_Meta, "platform"},
  }};
  for (const auto& [qt_key, name] : kNamed) {
    if (key == qt_key) return name;
  }
  return {};
}

KeyDown key_down_from_qt(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  KeyDown down;
  down.key = qt_key_name(key);
  // Keypad keys that share a name with a recordable key have names of their own, so they are
  // never recorded as the digit, End or Home keys of the main block, which are other keys.
  // (Keypad Enter stays "enter": it submits a watched term like the main Enter key.)
  if (modifiers.testFlag(Qt::KeypadModifier) && recorded_key_part(down.key)) down.key = "numpad" + down.key;
  down.text = text.toStdString();
  down.control = modifiers.testFlag(Qt::ControlModifier);
  down.alt = modifiers.testFlag(Qt::AltModifier);
  down.shift = modifiers.testFlag(Qt::ShiftModifier);
  down.platform = modifiers.testFlag(Qt::MetaModifier);
  return down;
}

}  // namespace veilcaster::hotkeys
