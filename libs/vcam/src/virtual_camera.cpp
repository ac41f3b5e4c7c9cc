#include "veilcaster/vcam/virtual_camera.hpp"

#include <chrono>
#include <utility>

#include "veilcaster/core/log.hpp"
#include "veilcaster/vcam/shared_frame.hpp"
#include "writer_clock.hpp"

namespace veilcaster::vcam {
namespace {

constexpr std::string_view kLogTarget = "veilcaster_vcam::windows";

// While the section is missing, opening it is tried at most this often.
constexpr auto kOpenRetry = std::chrono::seconds(1);

}  // namespace

core::Result<VirtualCamera> VirtualCamera::start() {
  return start(platform_camera_backend(), core::SystemClock::instance());
}

core::Result<VirtualCamera> VirtualCamera::start(std::shared_ptr<VirtualCameraBackend> backend, core::Clock& clock) {
  if (!camera_registered(*backend)) return core::fail("Veilcaster Camera ist nicht eingerichtet");

  if (auto started = backend->startup(); !started) {
    return core::fail(std::move(started.error()).context(std::string(backend->framework_name())));
  }
  auto created = backend->create_camera(kCameraFriendlyName, kCameraClassId);
  if (!created || !*created) {
    backend->shutdown();
    const std::string text(backend->create_failure_context());
    return core::fail(created ? core::Error(text) : std::move(created.error()).context(text));
  }
  std::unique_ptr<CameraObject> camera = std::move(*created);
  if (auto running = camera->start(); !running) {
    camera.reset();
    backend->shutdown();
    return core::fail(std::move(running.error()).context("Virtuelle Kamera starten"));
  }

  VC_LOG_INFO(kLogTarget, "Virtuelle Kamera angemeldet");
  return VirtualCamera(std::move(backend), clock, std::move(camera));
}

VirtualCamera::VirtualCamera(std::shared_ptr<VirtualCameraBackend> backend, core::Clock& clock,
                             std::unique_ptr<CameraObject> camera)
    : backend_(std::move(backend)),
      clock_(&clock),
      camera_(std::move(camera)),
      // Ten seconds back, so that the first publish tries to open the section at once.
      last_open_attempt_(clock.now() - std::chrono::seconds(10)) {}

VirtualCamera& VirtualCamera::operator=(VirtualCamera&& other) noexcept {
  if (this != &other) {
    release();
    backend_ = std::move(other.backend_);
    clock_ = other.clock_;
    camera_ = std::move(other.camera_);
    mapping_ = std::move(other.mapping_);
    last_open_attempt_ = other.last_open_attempt_;
  }
  return *this;
}

VirtualCamera::~VirtualCamera() { release(); }

void VirtualCamera::release() noexcept {
  if (!camera_) return;  // moved from
  camera_->remove();
  backend_->shutdown();
  camera_.reset();
  mapping_.reset();
}

core::Status VirtualCamera::publish(const CameraFrame& frame) {
  if (!frame.nv12) return core::fail("NV12 erwartet");
  // A camera the system no longer serves is reported, so the engine replaces it.
  if (auto served = camera_->still_served(); !served) return served;

  if (!mapping_) {
    if (core::saturating_elapsed(last_open_attempt_, clock_->now()) <= kOpenRetry) return {};
    last_open_attempt_ = clock_->now();
    mapping_ = backend_->open_section();
    if (!mapping_) return {};  // the camera library has not created it yet
  }

  // Frames that do not fit a slot or do not match their size are skipped, not reported.
  write_shared_frame(mapping_->bytes(), frame.width, frame.height, frame.bytes, writer_time_ms());
  return {};
}

}  // namespace veilcaster::vcam
