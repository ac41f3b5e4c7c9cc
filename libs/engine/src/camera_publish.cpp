/*
 * Works on the caller's own optional: a failed publish empties it, so later calls return at the
 * first check and leave the status alone until the caller puts a new camera in.
 */
#include "camera_publish.hpp"

#include "veilcaster/core/log.hpp"

namespace veilcaster::engine {

void publish_or_release(std::optional<vcam::VirtualCamera>& camera, const media::Frame& frame, SharedState& shared) {
  if (!camera) return;
  const vcam::CameraFrame camera_frame{frame.format() == media::PixelFormat::Nv12, frame.width(), frame.height(),
                                       frame.data()};
  auto published = camera->publish(camera_frame);
  if (published) return;
  VC_LOG_WARN("veilcaster_engine", "Virtuelle Kamera: {:#}", published.error());
  camera.reset();
  shared.status.with([](Status& status) { status.vcam = VcamState::NotInstalled; });
}

}  // namespace veilcaster::engine
