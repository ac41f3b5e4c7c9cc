#pragma once
// The live bindings of the three hotkey texts: keyboard combinations registered with the system,
// and mouse buttons watched by the mouse-button thread. Rebuilt completely on every apply.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "hotkeys/hotkey_action.hpp"
#include "hotkeys/hotkey_manager.hpp"
#include "veilcaster/core/settings.hpp"

namespace veilcaster::hotkeys {

// The settings' binding text of an action.
std::string& binding_of(core::Hotkeys& hotkeys, HotkeyAction action);
const std::string& binding_of(const core::Hotkeys& hotkeys, HotkeyAction action);

class HotkeyRegistry {
 public:
  // Without a manager: keyboard bindings are skipped, mouse bindings still work.
  HotkeyRegistry() = default;
  HotkeyRegistry(std::unique_ptr<HotkeyManager> manager, std::function<void()> start_mouse_thread);
  // Takes the manager when it could be opened; otherwise warns and carries on without one.
  static HotkeyRegistry create(core::Result<std::unique_ptr<HotkeyManager>> manager,
                               std::function<void()> start_mouse_thread);

  // Drops every binding, then binds blackout, protection and dump in this order. Texts that do
  // not parse or that the system refuses are logged and stay inactive.
  void apply(const core::Hotkeys& hotkeys);

  bool has_manager() const { return manager_ != nullptr; }
  // The letter or digit the key with this window-system key code types now; none without a
  // manager.
  std::optional<Key> key_at(std::uint32_t native_code) const {
    return manager_ ? manager_->key_at(native_code) : std::nullopt;
  }

  // The keyboard bindings the system accepted, and the mouse buttons, in binding order.
  std::vector<RegisteredHotkey> registered;
  std::vector<MouseBinding> mouse_bindings;

 private:
  std::unique_ptr<HotkeyManager> manager_;
  std::function<void()> start_mouse_thread_;
};

}  // namespace veilcaster::hotkeys
