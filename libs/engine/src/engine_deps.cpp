#include "veilcaster/engine/engine_deps.hpp"

#include "veilcaster/core/platform.hpp"
#include "veilcaster/media/pattern.hpp"

namespace veilcaster::engine {
namespace {

core::Result<media::CaptureHandle> start_source(const core::SourceId& source, const media::CaptureRequest& request,
                                                media::FrameSink sink) {
  if (source.is<core::SourceId::TestPattern>()) return media::start_pattern(request, std::move(sink));
  // Screen, window and camera capture are not part of this build yet.
  return core::fail("Diese Quelle wird noch nicht unterstützt");
}

// Without a body-part model there is nothing to load; the model lookup says what is missing.
core::Result<std::unique_ptr<LoadedDetector>> load_no_detector(std::uint8_t model, std::uint32_t, std::uint32_t) {
  return core::fail("Modell " + detector_model_file(model) + " nicht gefunden (scripts/fetch-models.sh ausführen)");
}

}  // namespace

EngineDeps default_engine_deps() {
  EngineDeps deps;
  deps.make_compositor = [] { return media::gpu::Compositor::create(); };
  deps.start_capture = start_source;
  deps.camera_backend = vcam::platform_camera_backend();
  deps.detector_loader = load_no_detector;
  deps.processor_count = core::platform::processor_count();
  return deps;
}

}  // namespace veilcaster::engine
