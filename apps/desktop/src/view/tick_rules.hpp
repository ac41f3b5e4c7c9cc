#pragma once
// The decisions of the 16 ms tick that need no window: which ticks run the 240 ms block, which
// actions the pending presses stand for, and what the dump action sends.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "hotkeys/hotkey_registry.hpp"
#include "veilcaster/engine/engine_handle.hpp"

namespace veilcaster::view {

inline constexpr std::chrono::milliseconds kTickInterval{16};
inline constexpr std::uint32_t kTicksPerPeriod = 15;  // 15 x 16 ms = 240 ms

// The tick counter starts at 0 and is increased before each tick's work, wrapping at its limit.
constexpr std::uint32_t next_tick(std::uint32_t counter) { return counter + 1; }
constexpr bool runs_periodic_block(std::uint32_t tick) { return tick % kTicksPerPeriod == 0; }

// The actions of one tick, in the order they were gathered: first every pending mouse code in
// press order, each giving the action of every binding of that button in binding order; then
// every hotkey event in arrival order, a press giving the action of the first registered
// hotkey with its identifier.
std::vector<hotkeys::HotkeyAction> gather_actions(const std::vector<std::uint8_t>& mouse_codes,
                                                  const std::vector<hotkeys::HotkeyEvent>& events,
                                                  const hotkeys::HotkeyRegistry& registry);

// The command of the dump action: none while there is no stream delay; otherwise rebuilding
// the delay when it is bypassed right now, else going live.
std::optional<engine::EngineCommand> dump_command(std::uint32_t stream_delay_ms, bool delay_live);

}  // namespace veilcaster::view
