#include "hotkeys/press_queues.hpp"

namespace veilcaster::hotkeys {
namespace {

struct HotkeyChannel {
  core::Sender<HotkeyEvent> tx;
  core::Receiver<HotkeyEvent> rx;
};

HotkeyChannel& hotkey_channel() {
  static HotkeyChannel channel = [] {
    auto [tx, rx] = core::unbounded<HotkeyEvent>();
    return HotkeyChannel{std::move(tx), std::move(rx)};
  }();
  return channel;
}

}  // namespace

void MouseQueue::push(std::uint8_t code) {
  std::lock_guard lock(mutex_);
  if (codes_.size() < kCapacity) codes_.push_back(code);
}

std::vector<std::uint8_t> MouseQueue::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(codes_, {});
}

MouseQueue& mouse_queue() {
  // Never destroyed: the mouse-button thread is detached and may still push while the process
  // runs its exit handlers.
  static MouseQueue& queue = *new MouseQueue;
  return queue;
}

core::Sender<HotkeyEvent> hotkey_event_sender() { return hotkey_channel().tx; }
core::Receiver<HotkeyEvent>& hotkey_event_receiver() { return hotkey_channel().rx; }

}  // namespace veilcaster::hotkeys
