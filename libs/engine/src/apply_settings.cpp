// Bringing the running engine in line with a new settings copy.
#include "censor_image.hpp"
#include "engine.hpp"
#include "text/text_terms.hpp"
#include "veilcaster/core/detector_input_size.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::engine {
namespace {

constexpr const char* kTarget = "veilcaster_engine";

// Unset and empty paths count as the same, matching load_censor_image, which treats both as "no
// image", so going from one to the other triggers no reload. Otherwise the paths are compared
// component by component.
bool same_path(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
  const auto empty = [](const auto& p) { return !p || p->empty(); };
  if (empty(a) || empty(b)) return empty(a) == empty(b);
  return std::equal(a->begin(), a->end(), b->begin(), b->end());
}

}  // namespace

// The ready flag goes down before the new size is sent. Sent first, a ready flag raised in answer
// to it could be wiped out by this store.
void Engine::set_detector_input_size(std::uint32_t width, std::uint32_t height) {
  detector_size = {width, height};
  detector_ready->store(false);
  detector_stop->request();
  // The counter rises only when the send succeeds, so it never counts a message that did not go
  // out.
  if (detector_tx.send(DetectorConfigure{width, height, static_cast<std::uint8_t>(settings.model)}))
    ++detector_configures_pending;
  detector_busy = false;
  shared->status.with([](Status& status) { status.detector_ready = false; });
}

void Engine::apply_settings(core::Settings next, bool initial) {
  finish_render();  // drawn with the settings it was begun with
  const core::Settings old = std::exchange(settings, std::move(next));
  const auto [ow, oh] = core::output_size(settings.resolution);

  // A model change made while the guard is off is not passed on here, so switching the guard on
  // has to configure the detector even if the model is the same as in the previous settings.
  if (settings.nudity_guard && (initial || settings.model != old.model || !old.nudity_guard)) {
    const auto size = core::detector_input_size(settings.model, static_cast<float>(ow), static_cast<float>(oh));
    set_detector_input_size(size.width, size.height);
  }

  if (initial || settings.source != old.source || settings.resolution != old.resolution ||
      settings.frame_rate != old.frame_rate) {
    // The old capture is replaced before frame_rx is drained further down. In the other order,
    // frames of the old source could still arrive after the draining.
    capture = media::CaptureHandle{};
    shown_capture_trouble.reset();
    pending.clear();
    detections.clear();
    scene.clear_results();
    clear_text_state(text);
    last_output.reset();
    latest_capture.reset();
    while (frame_rx.try_recv()) {
    }
    // Held until the outcome is stored, so the interface never sees the cleared state alone.
    shared->status.with([&](Status& status) {
      status.capturing = false;
      status.capture_error.reset();
      if (!settings.source) {
        // The preview is entered while the status is still held. Code that nests the two the other
        // way round could deadlock.
        shared->preview.with([](media::FramePtr& slot) { slot = nullptr; });
        // Leaves just the lambda: the text, image, delay and camera steps below still run without
        // a source.
        return;
      }
      const media::CaptureRequest request{ow, oh, settings.frame_rate == core::FrameRate::Fps60 ? 60u : 30u};
      auto started = deps.start_capture(*settings.source, request, *frame_sink);
      if (!started) {
        VC_LOG_WARN(kTarget, "Aufnahme fehlgeschlagen: {:#}", started.error());
        status.capture_error = started.error().full();
        return;
      }
      capture = std::move(*started);
      status.capturing = true;
    });
  }

  reconfigure_text(text, settings.text_guard ? build_text_terms(settings) : TextTerms{},
                   text_size_limit(settings.model));

  if (initial || !same_path(settings.censor_image, old.censor_image)) load_censor_image();

  if (settings.stream_delay_ms != old.stream_delay_ms) {
    delay.restart();
    delay_live = false;
    shared->status.with([](Status& status) { status.delay_live = false; });
  }

  // Setting the attempt time to now makes a camera start due at once, and a camera already held
  // stays as it is.
  if (settings.virtual_camera) {
    next_camera_attempt = now();
  } else {
    camera.reset();
    shared->status.with([](Status& status) { status.vcam = VcamState::Off; });
  }
}

// The upload runs even when no image is set or loading failed. The overlay is then empty, so a
// previously chosen picture does not stay in use.
void Engine::load_censor_image() {
  std::optional<media::gpu::OverlayImage> overlay;
  if (settings.censor_image && !settings.censor_image->empty()) {
    // The namespace prefix is needed because the member function of the same name hides the free
    // one.
    auto image = engine::load_censor_image(*settings.censor_image);
    if (!image) {
      VC_LOG_WARN(kTarget, "Zensurbild {}: {}", settings.censor_image->string(), image.error());
    } else {
      overlay = media::gpu::OverlayImage{image->width, image->height, std::move(image->rgba)};
    }
  }
  if (auto uploaded = compositor->set_overlay_image(std::move(overlay)); !uploaded) {
    VC_LOG_WARN(kTarget, "Zensurbild: {:#}", uploaded.error());
  }
  rerender_latest();
}

}  // namespace veilcaster::engine
