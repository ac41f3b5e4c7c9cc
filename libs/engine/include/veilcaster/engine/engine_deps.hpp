#pragma once
// What the engine is built from. The program uses the defaults; tests replace the pieces this
// machine cannot provide (a failing GPU, a registered virtual camera, a body-part model).

#include <functional>
#include <memory>

#include "veilcaster/core/error.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/detector_worker.hpp"
#include "veilcaster/media/capture.hpp"
#include "veilcaster/media/frame_sink.hpp"
#include "veilcaster/media/gpu/compositor.hpp"
#include "veilcaster/vcam/virtual_camera.hpp"

namespace veilcaster::engine {

using CompositorFactory = std::function<core::Result<std::unique_ptr<media::gpu::Compositor>>()>;
using CaptureStarter = std::function<core::Result<media::CaptureHandle>(
    const core::SourceId&, const media::CaptureRequest&, media::FrameSink)>;

struct EngineDeps {
  CompositorFactory make_compositor;
  CaptureStarter start_capture;
  std::shared_ptr<vcam::VirtualCameraBackend> camera_backend;
  DetectorLoader detector_loader;
  unsigned processor_count = 0;
};

// The real pieces of this platform.
EngineDeps default_engine_deps();

// Delay workers for a reported processor count: 4 when it reads 0, else clamped to 2..6.
unsigned delay_worker_count(unsigned processors);

}  // namespace veilcaster::engine
