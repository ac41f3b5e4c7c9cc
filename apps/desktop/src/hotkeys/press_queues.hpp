#pragma once
// The process-wide queues that global key and mouse-button presses arrive in. Their producers
// (the key grab and the mouse-button thread) push from any thread; the 16 ms tick takes
// everything pending on the user-interface thread without waiting.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hotkeys/hotkey_action.hpp"
#include "veilcaster/core/channel.hpp"

namespace veilcaster::hotkeys {

// Button codes (3 middle, 4 back, 5 forward) waiting for the tick.
class MouseQueue {
 public:
  static constexpr std::size_t kCapacity = 64;
  // Drops the code when kCapacity codes are pending already.
  void push(std::uint8_t code);
  // Every pending code in press order; the queue is empty afterwards.
  std::vector<std::uint8_t> take_all();

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> codes_;
};

MouseQueue& mouse_queue();

// The hotkey library's event channel.
core::Sender<HotkeyEvent> hotkey_event_sender();
core::Receiver<HotkeyEvent>& hotkey_event_receiver();

}  // namespace veilcaster::hotkeys
