#pragma once
// The state of the scene check and the text censor as the engine sees it. Their worker threads
// plug in here: until a worker is running and has reported a loaded model, its check is not
// ready, and a switched-on check that is not ready keeps every frame fully covered.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "scene_check.hpp"
#include "text/text_censor.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/settings.hpp"

namespace veilcaster::engine {

// The text censor has something to look for with these settings.
bool text_has_work(const core::Settings& settings);

}  // namespace veilcaster::engine
