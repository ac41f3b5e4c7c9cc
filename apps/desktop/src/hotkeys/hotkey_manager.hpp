#pragma once
// The system side of keyboard hotkeys: registers a combination for the whole desktop and reports
// its presses and releases as HotkeyEvents carrying Hotkey::id().

#include <cstdint>
#include <memory>
#include <optional>

#include "hotkeys/accelerator.hpp"
#include "hotkeys/hotkey_action.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::hotkeys {

class HotkeyManager {
 public:
  virtual ~HotkeyManager() = default;
  // Fails when the combination is taken, by another program or by an earlier registration.
  virtual core::Status register_hotkey(const Hotkey& hotkey) = 0;
  virtual void unregister_hotkey(const Hotkey& hotkey) = 0;
  // The letter or digit that the key with the window system's key code `native_code` types in
  // the current layout (without Shift, or a digit with Shift); none when unknown.
  virtual std::optional<Key> key_at(std::uint32_t native_code) const {
    (void)native_code;
    return std::nullopt;
  }
};

// The window system's hotkeys; events are sent into `events` on the thread that created the
// manager, which must run a Qt event loop. Fails when there is no window system to talk to.
core::Result<std::unique_ptr<HotkeyManager>> open_system_hotkeys(core::Sender<HotkeyEvent> events);

}  // namespace veilcaster::hotkeys
