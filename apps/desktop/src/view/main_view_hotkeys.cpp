// The main view's hotkey recording: a clicked hotkey row records the next suitable key
// combination or mouse button pressed in the main window as that slot's binding.
#include <string>
#include <utility>

#include "hotkeys/qt_keys.hpp"
#include "view/main_view.hpp"

namespace veilcaster::view {

void MainView::toggle_hotkey_recording(hotkeys::HotkeyAction action) {
  recording_hotkey_ = recording_hotkey_ == action ? std::nullopt : std::optional(action);
  keypad_refused_ = false;
  redraw();
}

void MainView::toggleHotkeyRecording(int action) {
  if (action < 0 || action > static_cast<int>(hotkeys::HotkeyAction::Dump)) return;
  toggle_hotkey_recording(static_cast<hotkeys::HotkeyAction>(action));
}

void MainView::record_mouse_button(std::uint8_t code) {
  if (!recording_hotkey_) return;
  const auto action = *std::exchange(recording_hotkey_, std::nullopt);
  const std::string binding = "Mouse" + std::to_string(code);
  change_settings([&](core::Settings& settings) { hotkeys::binding_of(settings.hotkeys, action) = binding; });
}

void MainView::recordMouseButton(int qt_button) {
  switch (qt_button) {
    case Qt::MiddleButton: record_mouse_button(3); break;
    case Qt::BackButton: record_mouse_button(4); break;
    case Qt::ForwardButton: record_mouse_button(5); break;
    default: break;
  }
}

void MainView::on_hotkey_capture_key(const hotkeys::KeyDown& key) {
  if (term_input_) {
    // While the watched-term input is edited every key goes to it, even during a recording.
    switch (hotkeys::type_into_term(*term_input_, key, deps_.clipboard_text)) {
      case hotkeys::TermKey::Edited: break;
      case hotkeys::TermKey::Submit: add_term(); break;
      case hotkeys::TermKey::Discard: term_input_.reset(); break;
    }
    redraw();
    return;
  }
  if (!recording_hotkey_) return;
  const auto step = hotkeys::record_key(key);
  switch (step.kind) {
    case hotkeys::RecordingStep::Kind::Ignore: return;  // recording goes on, nothing to draw
    case hotkeys::RecordingStep::Kind::Keypad:
      // Recording goes on; the cap tells why nothing happened.
      if (!std::exchange(keypad_refused_, true)) redraw();
      return;
    case hotkeys::RecordingStep::Kind::Cancel:
      recording_hotkey_.reset();
      redraw();
      return;
    case hotkeys::RecordingStep::Kind::Bind: {
      const auto action = *std::exchange(recording_hotkey_, std::nullopt);
      change_settings([&](core::Settings& settings) { hotkeys::binding_of(settings.hotkeys, action) = step.binding; });
      return;
    }
  }
}

bool MainView::onHotkeyCaptureKey(int key, int modifiers, const QString& text, int native_code) {
  const bool taken = term_input_.has_value() || recording_hotkey_.has_value();
  auto down = hotkeys::key_down_from_qt(key, Qt::KeyboardModifiers(modifiers), text);
  if (native_code > 0) {
    if (const auto base = hotkey_registry_.key_at(static_cast<std::uint32_t>(native_code))) {
      down.base_key = hotkeys::letter_or_digit_name(*base);
    }
  }
  on_hotkey_capture_key(down);
  return taken;
}

}  // namespace veilcaster::view
