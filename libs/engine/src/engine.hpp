#pragma once
// The engine record: all pipeline state, owned and touched by the engine thread only.

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "checks.hpp"
#include "delay/stream_delay.hpp"
#include "insights_sampler.hpp"
#include "release_queue.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/core/worker_group.hpp"
#include "veilcaster/engine/detection_regions.hpp"
#include "veilcaster/engine/detector_worker.hpp"
#include "veilcaster/engine/engine_deps.hpp"
#include "veilcaster/engine/engine_handle.hpp"
#include "veilcaster/media/capture.hpp"
#include "veilcaster/media/frame_sink.hpp"
#include "veilcaster/media/gpu/compositor.hpp"
#include "veilcaster/vcam/virtual_camera.hpp"

namespace veilcaster::engine {

// Counts events over windows of at least half a second.
struct RateMeter {
  core::TimePoint window_start;
  std::uint32_t count = 0;
  float rate = 0;
  void tick(core::TimePoint now);
};

struct LastOutput {
  IngestedFramePtr frame;
  core::TimePoint at;
  // Set when the frame went out fully covered because its checks were not done: its id. Drawing
  // it again keeps it covered until the checks of that frame are done.
  std::optional<std::uint64_t> unchecked_frame;
};

// A frame whose composite the GPU is drawing: what the second half of its render needs.
struct RenderInFlight {
  IngestedFramePtr frame;
  std::vector<CensorRegion> regions;  // with the scene regions, before bounding
  std::size_t drawn = 0;              // rectangles drawn; 0 when bounding gave up
  bool nsfw_active = false;           // fully covered, or with regions
  std::optional<core::TimePoint> captured;
  std::optional<std::uint64_t> unchecked_frame;
  bool want_preview = false;
  core::TimePoint begun;
  core::Duration spent{};  // the engine thread's time in the first half
};

struct Engine {
  // Channels and workers.
  std::optional<media::FrameSink> frame_sink;  // empty only after teardown
  core::Receiver<media::CapturedFrame> frame_rx;
  core::Sender<DetectorJob> detector_tx;
  core::Receiver<DetectorReply> detector_rx;
  std::shared_ptr<std::atomic<bool>> detector_ready;
  std::shared_ptr<detect::RunStop> detector_stop;  // ends a run made obsolete by a new configuration
  // The detector thread; the teardown waits for it, like for the scene and text threads.
  core::WorkerGroup detector_workers;

  // Configuration and devices.
  core::Settings settings;
  std::unique_ptr<media::gpu::Compositor> compositor;
  media::CaptureHandle capture;
  // The capture's trouble as the status shows it (capture_error), to clear it when it ends.
  std::optional<std::string> shown_capture_trouble;
  std::optional<vcam::VirtualCamera> camera;
  core::TimePoint next_camera_attempt;

  // Checks.
  bool detector_busy = false;
  // Configurations sent whose Ready has not come back: a job failing meanwhile was stopped or
  // made obsolete by them.
  unsigned detector_configures_pending = 0;
  std::pair<std::uint32_t, std::uint32_t> detector_size{0, 0};
  DetectionHistory detections;
  SceneState scene;
  TextCensor text;

  // Release and pacing.
  ReleaseQueue pending;
  std::uint64_t next_frame_id = 0;
  std::optional<LastOutput> last_output;
  std::optional<RenderInFlight> rendering;
  // The newest captured frame, kept so a still source's picture can be checked again.
  std::optional<media::CapturedFrame> latest_capture;
  core::TimePoint latest_capture_at;
  // The newest frame given a detection job, and the frame count when the newest picture was last
  // fed through again for want of one.
  std::uint64_t newest_detection_job = 0;
  std::uint64_t fed_again_at = 0;

  // Command state.
  bool blackout = false;
  bool delay_live = false;
  StreamDelay delay;  // the ring, its job channel and the time of the last delayed output

  // Rates and averages.
  RateMeter capture_rate;
  RateMeter output_rate;
  RateMeter scan_rate;
  float inference_ms = 0;
  float latency_ms = 0;
  IntervalCounters counters;
  InsightsSampler insights;

  // Interface.
  std::shared_ptr<SharedState> shared;
  NotifyUi notify;
  EngineDeps deps;

  static core::Result<std::unique_ptr<Engine>> create(core::Settings settings, std::shared_ptr<SharedState> shared,
                                                      NotifyUi notify, EngineDeps deps);
  // Runs until Stop or until every command sender is gone.
  void run(core::Receiver<EngineCommand>& commands);
  // Releases the members in the order the workers and the camera expect.
  void teardown();

  // Main loop pieces.
  void handle_command(EngineCommand& command);
  void handle_frame(media::CapturedFrame captured);
  void handle_detector_reply(DetectorReply reply);
  void handle_scene_reply(SceneReply reply);
  void check_scene(const media::gpu::Letterbox& box, const IngestedFramePtr& frame);
  void handle_text_reply(TextReply reply);
  void release_step();
  void camera_retry(core::TimePoint now);
  // Shows what keeps the running capture from delivering pictures, and takes it away again.
  void show_capture_trouble();
  void stream_delay_output();

  // Settings.
  void apply_settings(core::Settings next, bool initial);
  void set_detector_input_size(std::uint32_t width, std::uint32_t height);
  void load_censor_image();

  // Output.
  void render_frame(const IngestedFramePtr& frame, std::vector<CensorRegion> regions, bool full_cover,
                    std::optional<core::TimePoint> captured, std::optional<std::uint64_t> unchecked_frame);
  // Completes the render in flight, if any: reads its output back, hands it on and shares it.
  void finish_render();
  void rerender_latest();
  // Once every switched-on check is ready, checks the newest captured frame again like a new one
  // when it went out fully covered for want of a check and nothing newer has come.
  void recheck_latest();
  // A still source sends nothing new: when its newest frame came while the detector was loading
  // or busy, that frame would never be checked. Once the detector is free and nothing newer has
  // come for a while, the newest picture is fed through again, this time with its job.
  void check_job_less_frame();
  void publish_to_camera(const media::FramePtr& frame);

  // Check state as the release step sees it.
  bool checks_settled() const;
  CheckState check_state() const;
  core::Duration frame_interval() const;

  core::TimePoint now() const { return core::SteadyClock::now(); }
};

}  // namespace veilcaster::engine
