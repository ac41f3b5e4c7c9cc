// Drawing the output frame, drawing the last one again, and publishing to the virtual camera.
#include <algorithm>

#include "camera_publish.hpp"
#include "engine.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::engine {
namespace {

constexpr const char* kTarget = "veilcaster_engine";
constexpr std::uint32_t kFullPreviewMaxWidth = 2560;

}  // namespace

// A render runs in two halves: this one submits the composite, finish_render hands the output
// on once the GPU has drawn it. In between the engine thread ingests the next frame and
// handles its messages instead of waiting for the GPU.
void Engine::render_frame(const IngestedFramePtr& frame, std::vector<CensorRegion> regions, bool full_cover,
                          std::optional<core::TimePoint> captured, std::optional<std::uint64_t> unchecked_frame) {
  finish_render();  // one composite at a time
  if (settings.protection_enabled && settings.nudity_guard && settings.scene_guard) {
    const core::TimePoint t = now();
    auto scene_rects = scene_regions(scene, core::SystemClock::instance());
    regions.insert(regions.end(), scene_rects.begin(), scene_rects.end());
    if (scene.dense_at(t)) ++counters.dense_frames;
    counters.active_crops_max = std::max<std::uint64_t>(counters.active_crops_max, scene.active_count(t));
  }

  bool full = full_cover;
  std::vector<CensorRegion> rects;
  if (auto bounded = media::gpu::prune_rects(regions)) {
    rects = std::move(*bounded);
    if (!full_cover) full = !regions.empty() && settings.scope == core::Scope::FullFrame;
  } else {
    ++counters.region_overflows;  // more than can be drawn: cover everything rather than drop any
    full = true;
  }

  media::gpu::CompositeParams params;
  params.rects = rects;
  params.strength = settings.strength;
  params.full = full;
  params.blackout = blackout;
  params.style = static_cast<std::uint8_t>(settings.style);
  params.color = {settings.censor_color.red, settings.censor_color.green, settings.censor_color.blue};

  bool want = false;
  bool full_size = false;
  if (shared->preview_full.load(std::memory_order_relaxed)) {
    want = true;
    full_size = frame->width() <= kFullPreviewMaxWidth;
  } else {
    want = shared->preview_wanted.load(std::memory_order_relaxed);
  }
  compositor->set_want_preview(want);
  compositor->set_preview_full(full_size);

  const core::TimePoint t0 = now();
  if (auto begun = compositor->begin_composite(*frame, params); !begun) {
    VC_LOG_WARN(kTarget, "Render: {:#}", begun.error());
    return;
  }
  const bool carried_censor = full_cover || !regions.empty();
  rendering = RenderInFlight{frame,
                             std::move(regions),
                             rects.size(),
                             carried_censor,
                             captured,
                             unchecked_frame,
                             want,
                             t0,
                             core::saturating_elapsed(t0, now())};
}

void Engine::finish_render() {
  if (!rendering) return;
  RenderInFlight render = std::move(*rendering);
  rendering.reset();

  const core::TimePoint t0 = now();
  auto out = compositor->end_composite();
  if (!out) {
    VC_LOG_WARN(kTarget, "Render: {:#}", out.error());
    return;
  }

  if (settings.stream_delay_ms == 0 || delay_live) {
    publish_to_camera(*out);
  } else if (camera && (*out)->format() == media::PixelFormat::Nv12) {
    delay.queue(**out);  // without a camera nothing would ever watch it
  }

  // The engine thread's time in both halves, not the GPU's drawing in between, which is
  // counted on its own.
  counters.render_time += render.spent + core::saturating_elapsed(t0, now());
  counters.gpu_draw_time += compositor->last_draw_time();
  ++counters.render_count;
  output_rate.tick(now());
  if (render.captured) {
    ++counters.latency_count;
    const float latency = core::to_milliseconds(core::saturating_elapsed(*render.captured, now()));
    latency_ms = 0.1f * latency + 0.9f * latency_ms;
    counters.latency_max_ms = std::max(counters.latency_max_ms, latency);
  }
  if (last_output) {
    counters.gap_max_ms = std::max(counters.gap_max_ms,
                                   core::to_milliseconds(core::saturating_elapsed(last_output->at, now())));
  }
  const auto [width, height] = std::pair{render.frame->width(), render.frame->height()};
  last_output = LastOutput{std::move(render.frame), now(), render.unchecked_frame};

  shared->preview.with([&](media::FramePtr& slot) { slot = render.want_preview ? *out : nullptr; });
  shared->regions.with([&](std::vector<CensorRegion>& stored) { stored = std::move(render.regions); });
  shared->stats.with([&](Stats& stats) {
    stats.capture_fps = capture_rate.rate;
    stats.output_fps = output_rate.rate;
    stats.scan_rate = scan_rate.rate;
    stats.inference_ms = inference_ms;
    stats.latency_ms = latency_ms;
    stats.pace_ms = core::to_milliseconds(pending.pace());
    stats.active_regions = render.drawn;
    stats.nsfw_active = render.nsfw_active;
    stats.output_size = {width, height};
  });
  if (render.want_preview && notify) notify();
}

void Engine::rerender_latest() {
  finish_render();  // the frame in flight is the latest
  if (!last_output || !pending.empty()) return;
  const IngestedFramePtr frame = last_output->frame;
  // A picture that went out covered because its checks were not done stays covered until they
  // are; from then on it is drawn with their regions.
  std::optional<std::uint64_t> unchecked = last_output->unchecked_frame;
  if (unchecked && check_state().frame_checked(*unchecked)) unchecked.reset();
  const core::Duration hold = std::chrono::milliseconds(settings.hold_ms);

  std::vector<CensorRegion> regions;
  bool full_cover = false;
  if (settings.protection_enabled) {
    if (settings.nudity_guard) {
      regions = regions_for_frame(detections, kEveryFrame, now(), hold, false, settings.censor_area).regions;
    }
    auto text_regions = text_regions_for_frame(text, kEveryFrame, now(), hold, false, frame->width(), frame->height());
    regions.insert(regions.end(), text_regions.begin(), text_regions.end());
    if (settings.nudity_guard && !detector_ready->load()) full_cover = true;
    else if (settings.nudity_guard && settings.scene_guard && !scene.ready && !scene.failed) full_cover = true;
    else if (text.has_work() && !text.ready && !text.failed) full_cover = true;
    else if (unchecked) full_cover = true;
  } else {
    unchecked.reset();
  }
  render_frame(frame, std::move(regions), full_cover, std::nullopt, unchecked);
}

void Engine::publish_to_camera(const media::FramePtr& frame) { publish_or_release(camera, *frame, *shared); }

}  // namespace veilcaster::engine
