/*
 * Maps the presses pending in one tick to actions, and the dump action to an engine command,
 * without keeping anything between calls.
 */
#include "view/tick_rules.hpp"

namespace veilcaster::view {

std::vector<hotkeys::HotkeyAction> gather_actions(const std::vector<std::uint8_t>& mouse_codes,
                                                  const std::vector<hotkeys::HotkeyEvent>& events,
                                                  const hotkeys::HotkeyRegistry& registry) {
  std::vector<hotkeys::HotkeyAction> actions;
  for (const auto code : mouse_codes) {
    // No break here, unlike in the hotkey loop: a button bound to two actions gives both.
    for (const auto& binding : registry.mouse_bindings) {
      if (binding.button == code) actions.push_back(binding.action);
    }
  }
  for (const auto& event : events) {
    if (!event.pressed) continue;
    for (const auto& hotkey : registry.registered) {
      if (hotkey.id == event.id) {
        actions.push_back(hotkey.action);
        break;
      }
    }
  }
  return actions;
}

std::optional<engine::EngineCommand> dump_command(std::uint32_t stream_delay_ms, bool delay_live) {
  // Tested first, so delay_live has no effect at zero: (0, true) sends nothing, while (5000, true)
  // sends DelayRebuild.
  if (stream_delay_ms == 0) return std::nullopt;
  if (delay_live) return engine::EngineCommand{engine::DelayRebuild{}};
  return engine::EngineCommand{engine::DelayLive{}};
}

}  // namespace veilcaster::view
