#pragma once
// Limits for tests that wait on real work: the GPU, the models, the worker threads. A
// ThreadSanitizer build runs our code, and the shader compiler linked into it, several times
// slower, so the limits grow with it: a slow run still passes and a hang still fails.

#include "veilcaster/core/clock.hpp"

namespace veilcaster::engine::testing {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kSlowdown = 4;
#else
inline constexpr int kSlowdown = 1;
#endif

constexpr core::Duration time_limit(core::Duration limit) { return limit * kSlowdown; }

}  // namespace veilcaster::engine::testing
