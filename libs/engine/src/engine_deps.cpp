/*
 * Fills an EngineDeps with the default parts: GPU compositor, capture starter, camera backend,
 * detector loader and processor count. The capture starter picks the backend by the kind of
 * source.
 */
#include "veilcaster/engine/engine_deps.hpp"

#include "veilcaster/core/platform.hpp"
#include "veilcaster/engine/body_detector.hpp"
#include "veilcaster/media/camera.hpp"
#include "veilcaster/media/pattern.hpp"
#include "veilcaster/media/screen_capture.hpp"

namespace veilcaster::engine {
namespace {

core::Result<media::CaptureHandle> start_source(const core::SourceId& source, const media::CaptureRequest& request,
                                                media::FrameSink sink) {
  if (source.is<core::SourceId::TestPattern>()) return media::start_pattern(request, std::move(sink));
  // `request` is not passed on here, so what it asks for does not reach a camera.
  if (const auto* camera = source.get_if<core::SourceId::Camera>())
    return media::start_camera(camera->selector, std::move(sink));
  // Whatever is neither test pattern nor camera lands here, with the id still undivided.
  return media::start_screen_capture(source, request, std::move(sink));
}

}  // namespace

EngineDeps default_engine_deps() {
  EngineDeps deps;
  deps.make_compositor = [] { return media::gpu::Compositor::create(); };
  deps.start_capture = start_source;
  deps.camera_backend = vcam::platform_camera_backend();
  deps.detector_loader = load_body_detector;
  deps.processor_count = core::platform::processor_count();
  return deps;
}

}  // namespace veilcaster::engine
