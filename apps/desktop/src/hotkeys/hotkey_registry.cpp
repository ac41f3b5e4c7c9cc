/*
 * Turns the binding texts of the settings into live bindings. apply() first drops what the
 * previous call set up, then tries each text as a mouse button and, failing that, as a keyboard
 * hotkey for the manager. The results land in registered and mouse_bindings, which tie ids and
 * button codes to actions. A text that fails does not stop the others.
 */
#include "hotkeys/hotkey_registry.hpp"

#include <optional>
#include <string_view>

#include "veilcaster/core/log.hpp"

namespace veilcaster::hotkeys {
namespace {

constexpr std::string_view kTarget = "veilcaster::hotkeys";

// The button code of a mouse binding text; names are matched exactly, letter case included.
std::optional<std::uint8_t> mouse_button_of(std::string_view text) {
  if (text == "Mouse3") return 3;
  if (text == "Mouse4") return 4;
  if (text == "Mouse5") return 5;
  return std::nullopt;
}

// A template so that the const and the mutable binding_of share one switch; auto& carries the
// constness through.
template <class Hotkeys>
auto& binding_in(Hotkeys& hotkeys, HotkeyAction action) {
  switch (action) {
    case HotkeyAction::Blackout: return hotkeys.blackout;
    case HotkeyAction::Protection: return hotkeys.protection;
    case HotkeyAction::Dump: return hotkeys.dump;
  }
  return hotkeys.blackout;
}

}  // namespace

std::string& binding_of(core::Hotkeys& hotkeys, HotkeyAction action) { return binding_in(hotkeys, action); }
const std::string& binding_of(const core::Hotkeys& hotkeys, HotkeyAction action) { return binding_in(hotkeys, action); }

HotkeyRegistry::HotkeyRegistry(std::unique_ptr<HotkeyManager> manager, std::function<void()> start_mouse_thread)
    : manager_(std::move(manager)), start_mouse_thread_(std::move(start_mouse_thread)) {}

HotkeyRegistry HotkeyRegistry::create(core::Result<std::unique_ptr<HotkeyManager>> manager,
                                      std::function<void()> start_mouse_thread) {
  if (!manager) {
    VC_LOG_WARN(kTarget, "Globale Hotkeys nicht verfügbar: {:#}", manager.error());
    return HotkeyRegistry(nullptr, std::move(start_mouse_thread));
  }
  return HotkeyRegistry(std::move(*manager), std::move(start_mouse_thread));
}

void HotkeyRegistry::apply(const core::Hotkeys& hotkeys) {
  mouse_bindings.clear();
  if (manager_) {
    // Everything is released before anything is registered; otherwise a combination moved from one
    // action to another would still be taken by its own old registration.
    for (const auto& entry : registered) manager_->unregister_hotkey(entry.hotkey);
    registered.clear();
  }
  for (const auto action : {HotkeyAction::Blackout, HotkeyAction::Protection, HotkeyAction::Dump}) {
    const std::string& text = binding_of(hotkeys, action);
    if (const auto button = mouse_button_of(text)) {
      // Called for each mouse binding on every apply, so the function must bear repeated calls.
      if (start_mouse_thread_) start_mouse_thread_();
      mouse_bindings.push_back({*button, action});
      continue;
    }
    if (!manager_) continue;
    const auto hotkey = parse_hotkey(text);
    if (!hotkey) {
      VC_LOG_WARN(kTarget, "Hotkey {} ungültig: {:#}", text, hotkey.error());
      continue;
    }
    // When two actions share a combination, the first in the order above keeps it.
    if (auto registered_now = manager_->register_hotkey(*hotkey); !registered_now) {
      VC_LOG_WARN(kTarget, "Hotkey {} belegt: {:#}", text, registered_now.error());
      continue;
    }
    registered.push_back({hotkey->id(), action, *hotkey});
  }
}

}  // namespace veilcaster::hotkeys
