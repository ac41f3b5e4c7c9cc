#pragma once
// The wall clock the program stamps its frames with in the shared section (Unix milliseconds):
// linux_writer_clock.cpp and windows_writer_clock.cpp ask the system for it.

#include <cstdint>

namespace veilcaster::vcam {

std::uint64_t writer_time_ms();

}  // namespace veilcaster::vcam
