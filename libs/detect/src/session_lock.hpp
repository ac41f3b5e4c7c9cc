#pragma once
// Internals of build_session that the tests look at.

#include <mutex>

namespace veilcaster::detect {

// True when VEILCASTER_CPU is present, whatever its value: sessions then run on the CPU.
bool cpu_mode_requested();

// Held for the whole of every session creation, so that creations never overlap.
std::mutex& session_lock();

}  // namespace veilcaster::detect
