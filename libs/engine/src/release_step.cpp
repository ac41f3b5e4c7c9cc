// The engine's side of the release step: what the checks say, and where released frames go.
#include "engine.hpp"

namespace veilcaster::engine {
namespace {

class EngineReleaseSink final : public ReleaseSink {
 public:
  explicit EngineReleaseSink(Engine& engine) : engine_(engine) {}

  std::vector<CensorRegion> regions_for(const PendingFrame& frame) override {
    const auto& settings = engine_.settings;
    std::vector<CensorRegion> regions;
    if (settings.nudity_guard) {
      regions = regions_for_frame(engine_.detections, frame.frame_id, frame.captured,
                                  std::chrono::milliseconds(settings.hold_ms), settings.scan_before_show,
                                  settings.censor_area)
                    .regions;
    }
    auto text = text_regions_for_frame(engine_.text, frame.frame_id, frame.captured,
                                       std::chrono::milliseconds(settings.hold_ms), settings.scan_before_show,
                                       frame.frame->width(), frame.frame->height());
    regions.insert(regions.end(), text.begin(), text.end());
    return regions;
  }

  void render(const PendingFrame& frame, std::vector<CensorRegion> regions, bool full_cover) override {
    // Every full cover from here is a failsafe: the frame's checks were not done, so the
    // picture stays covered when it is drawn again until they are.
    engine_.render_frame(frame.frame, std::move(regions), full_cover, frame.captured,
                         full_cover ? std::optional(frame.frame_id) : std::nullopt);
  }

  void count_failsafe() override {
    engine_.shared->stats.with([](Stats& stats) { ++stats.failsafe_frames; });
  }

  std::optional<core::TimePoint> last_output_time() const override {
    // A frame the GPU is still drawing has gone out as far as the release is concerned.
    if (engine_.rendering) return engine_.rendering->begun;
    if (!engine_.last_output) return std::nullopt;
    return engine_.last_output->at;
  }

 private:
  Engine& engine_;
};

}  // namespace

bool Engine::checks_settled() const {
  const bool detector_settled = !settings.nudity_guard ||
                                (detector_ready->load() && (!settings.scene_guard || scene.ready || scene.failed));
  const bool text_settled = !text.has_work() || text.ready || text.failed;
  return detector_settled && text_settled;
}

CheckState Engine::check_state() const {
  CheckState checks;
  checks.protection_enabled = settings.protection_enabled;
  checks.nudity_guard = settings.nudity_guard;
  checks.scan_before_show = settings.scan_before_show;
  checks.settled = checks_settled();
  checks.text_needs_results = text.has_work() && !text.failed;
  if (!detections.empty()) checks.newest_detection_id = detections.back().frame_id;
  checks.newest_text_id = text.newest_result();
  return checks;
}

void Engine::release_step() {
  EngineReleaseSink sink(*this);
  pending.release(now(), check_state(), sink, core::SystemClock::instance());
}

}  // namespace veilcaster::engine
