// The main loop's stream-delay step: due frames and the black filler go to the camera, and the
// statistics show how full the buffer is.
#include "engine.hpp"

namespace veilcaster::engine {

void Engine::stream_delay_output() {
  const auto [width, height] = core::output_size(settings.resolution);
  delay.output({delay_duration(settings.stream_delay_ms), frame_interval(), width, height, blackout},
               [this](const media::FramePtr& frame) { publish_to_camera(frame); });
  // Lock order: stats, then the ring.
  shared->stats.with([&](Stats& stats) {
    const DelayFill fill = delay.fill();
    stats.delay_buffered_s = std::chrono::duration<float>(fill.oldest_age).count();
    stats.delay_mb = static_cast<float>(fill.bytes) / 1'048'576.0f;
  });
}

}  // namespace veilcaster::engine
