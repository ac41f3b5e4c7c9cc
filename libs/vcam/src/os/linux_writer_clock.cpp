// Linux: the system clock, as the shared frame protocol reads it.
#include "veilcaster/vcam/shared_frame.hpp"
#include "writer_clock.hpp"

namespace veilcaster::vcam {

std::uint64_t writer_time_ms() { return unix_millis(); }

}  // namespace veilcaster::vcam
