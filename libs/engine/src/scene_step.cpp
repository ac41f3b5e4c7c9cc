// The engine's side of the scene check: a job per ingested frame when one is due, and replies.
#include "engine.hpp"

namespace veilcaster::engine {

void Engine::check_scene(const media::gpu::Letterbox& box, const IngestedFramePtr& frame) {
  if (!settings.protection_enabled || !settings.nudity_guard || !settings.scene_guard) return;
  // While the text models are still loading, the scene check waits with them.
  if (text_has_work(settings) && !text.ready && !text.failed) return;
  ensure_scene_thread(scene, *compositor);
  const auto [ow, oh] = core::output_size(settings.resolution);
  auto plan = plan_scene_crops(scene, ow, oh, box.origin_x, box.origin_y, box.width, box.height,
                               core::SystemClock::instance());
  if (plan) submit_scene_job(scene, plan->batch_index, frame, std::move(plan->crops));
}

void Engine::handle_scene_reply(SceneReply reply) {
  const core::Duration hold = std::chrono::milliseconds(settings.hold_ms);
  const auto detector_regions = regions_for_frame(detections, kEveryFrame, now(), hold, false, 0.0F).regions;
  const auto outcome = apply_scene_result(scene, std::move(reply), detector_regions, hold,
                                          core::SystemClock::instance());
  if (outcome) {
    shared->status.with([&](Status& status) {
      status.scene_ready = !outcome->error;
      status.scene_error = outcome->error;
    });
    recheck_latest();  // a failed scene model counts as settled too
  }
  shared->stats.with([&](Stats& stats) { stats.scene_ms = scene.scene_ms; });
}

}  // namespace veilcaster::engine
