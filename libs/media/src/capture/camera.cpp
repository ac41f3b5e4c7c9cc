/*
 * Runs a camera on a detached thread and reports the outcome of opening it back to the starter.
 * start_camera waits on the handover until a deadline, while camera_thread opens the device,
 * offers the result and then loops: fetch, convert, stamp, send. Once running, the loop ends when
 * the shared stop flag is set, and the thread itself stops the device.
 */
#include <new>
#include <thread>

#include "open_handover.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/media/camera.hpp"

namespace veilcaster::media {
namespace {

constexpr std::string_view kTarget = "veilcaster_media::portable::capture::camera";

core::Result<std::pair<std::unique_ptr<CameraDevice>, CameraFormat>> open_camera(CameraDriver& driver,
                                                                                 const CameraSelector& selector) {
  auto device = driver.open(selector);
  if (!device) return core::fail(std::move(device.error()));
  const auto format = choose_camera_format((*device)->formats());
  if (!format) return core::fail("kein passendes Bildformat");
  // A failed start returns without stop(); the unique_ptr destroys the device on the way out.
  if (auto started = (*device)->start(*format); !started) return core::fail(std::move(started.error()));
  return std::pair{std::move(*device), *format};
}

// A frame the system has no memory for is one failed frame, not the end of the program.
core::Result<RgbaPicture> convert_guarded(const CameraFrame& frame) {
  try {
    return convert_camera_frame(frame);
  } catch (const std::bad_alloc&) {
    return core::fail(fmt::format("kein Speicher für ein Bild von {}x{}", frame.width, frame.height));
  }
}

void camera_thread(OpenHandover::Offer handover, FrameSink sink, CameraSelector selector, StopFlag stop,
                   CameraOptions options) {
  auto opened = core::call_guarded([&] { return open_camera(*options.driver, selector); });
  if (!opened) {
    handover.offer(core::fail("Kamera: " + opened.error().message()));
    return;
  }
  auto& [device, format] = *opened;
  if (!handover.offer({})) {  // the starter gave up waiting: close again, deliver nothing
    device->stop();
    return;
  }
  VC_LOG_INFO(kTarget, "Kamera läuft: {}x{} @ {} FPS", format.width, format.height, format.fps);

  while (!stop_requested(stop)) {
    auto next = core::call_guarded([&] { return device->next_frame(options.frame_wait); });
    // A successful but empty result is a timeout, not an error, so it skips both the warning and
    // the pause.
    if (next && !*next) continue;  // no picture yet: look at the stop flag again
    auto picture = next ? convert_guarded(**next) : core::Result<RgbaPicture>(core::fail(std::move(next.error())));
    // Fetch and conversion errors end up here alike and do not end the thread. The pause keeps a
    // device that fails at once from spinning the loop and flooding the log.
    if (!picture) {
      VC_LOG_WARN(kTarget, "Kamerabild: {}", picture.error());
      std::this_thread::sleep_for(options.error_pause);
      continue;
    }
    const core::TimePoint captured = core::SteadyClock::now();
    auto frame = Frame::rgba(picture->width, picture->height, std::move(picture->rgba));
    if (frame) sink.send(std::move(*frame), captured);
  }
  device->stop();
}

}  // namespace

core::Result<CaptureHandle> start_camera(std::string_view selector, FrameSink sink) {
  return start_camera(selector, std::move(sink), CameraOptions{system_camera_driver()});
}

core::Result<CaptureHandle> start_camera(std::string_view selector, FrameSink sink, CameraOptions options) {
  CameraSelector parsed = parse_camera_selector(selector);
  StopFlag stop = make_stop_flag();
  OpenHandover handover;
  // Taken before the thread is spawned, so its start-up time counts towards open_limit too.
  const core::TimePoint deadline = core::SteadyClock::now() + options.open_limit;
  // The stop flag is copied, not moved, because the starter still needs it below, for the handle
  // or to cancel.
  auto started = core::spawn_detached("veilcaster-camera", [offer = handover.make_offer(), sink = std::move(sink),
                                                            parsed = std::move(parsed), stop, options]() mutable {
    camera_thread(std::move(offer), std::move(sink), std::move(parsed), std::move(stop), std::move(options));
  });
  if (!started) return core::fail(std::move(started.error()));

  auto outcome = handover.wait_until(deadline);
  if (auto* result = std::get_if<core::Status>(&outcome)) {
    if (!*result) return core::fail(std::move(result->error()));
    return CaptureHandle::camera(std::move(stop));
  }
  // No status arrived, so no handle will exist to end the thread; setting the flag makes it leave
  // its loop should it still get there.
  stop->store(true, std::memory_order_release);
  if (std::holds_alternative<OpenHandover::TimedOut>(outcome)) return core::fail("Kamera öffnet nicht");
  return core::fail("Kamera-Thread beendet");
}

}  // namespace veilcaster::media
