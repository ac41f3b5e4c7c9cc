#pragma once
// Handing one output frame to the virtual camera, and what a refused frame costs.

#include <optional>

#include "veilcaster/engine/shared_state.hpp"
#include "veilcaster/media/frame.hpp"
#include "veilcaster/vcam/virtual_camera.hpp"

namespace veilcaster::engine {

// Publishes `frame` when a camera is held. A camera that refuses it is released (removed from
// the system) and shown as not installed; the main loop's retry starts a new one later.
void publish_or_release(std::optional<vcam::VirtualCamera>& camera, const media::Frame& frame, SharedState& shared);

}  // namespace veilcaster::engine
