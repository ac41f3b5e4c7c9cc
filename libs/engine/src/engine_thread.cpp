#include "engine_thread.hpp"

#include <array>
#include <optional>
#include <string>

#include "engine.hpp"
#include "veilcaster/core/fatal.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/core/worker_group.hpp"

namespace veilcaster::engine {
namespace {
constexpr const char* kTarget = "veilcaster_engine";

// How long the teardown waits for the detector, scene, text and delay threads. They cannot be interrupted
// inside a model run or an encode; the wait only has to cover the one they are in.
#if defined(__SANITIZE_THREAD__)
// A ThreadSanitizer build runs our code several times slower, the ends of the workers' runs too.
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif
constexpr core::Duration kWorkerStopWait = std::chrono::seconds(2) * kSlowdown;
}  // namespace

unsigned delay_worker_count(unsigned processors) {
  if (processors == 0) return 4;
  return std::clamp(processors, 2u, 6u);
}

core::Result<std::unique_ptr<Engine>> Engine::create(core::Settings settings, std::shared_ptr<SharedState> shared,
                                                     NotifyUi notify, EngineDeps deps) {
  auto compositor = deps.make_compositor();
  if (!compositor) return core::fail(std::move(compositor.error()));
  shared->stats.with([&](Stats& stats) { stats.gpu = (*compositor)->info(); });

  auto channel = media::make_frame_channel();
  auto [detector_tx, detector_jobs] = core::unbounded<DetectorJob>();
  auto [detector_replies, detector_rx] = core::unbounded<DetectorReply>();
  auto detector_ready = std::make_shared<std::atomic<bool>>(false);
  auto detector_stop = std::make_shared<detect::RunStop>();
  core::WorkerGroup detector_workers;
  auto spawned = detector_workers.spawn(
      "veilcaster-detector", [replies = std::move(detector_replies), jobs = std::move(detector_jobs),
                              ready = detector_ready, stop = detector_stop, loader = deps.detector_loader]() mutable {
        detector_thread(std::move(replies), std::move(jobs), std::move(ready), std::move(stop), std::move(loader));
      });
  if (!spawned) {
    core::fatal(fmt::format("detector thread: {}", spawned.error()));
  }

  // The first application of the settings starts from no source, so it starts the capture.
  core::Settings start_copy = settings;
  start_copy.source.reset();
  const core::TimePoint built = core::SteadyClock::now();

  auto engine = std::make_unique<Engine>();
  engine->frame_sink = std::move(channel.sink);
  engine->frame_rx = std::move(channel.receiver);
  engine->detector_tx = std::move(detector_tx);
  engine->detector_rx = std::move(detector_rx);
  engine->detector_ready = std::move(detector_ready);
  engine->detector_stop = std::move(detector_stop);
  engine->detector_workers = std::move(detector_workers);
  engine->settings = std::move(start_copy);
  engine->compositor = std::move(*compositor);
  engine->next_camera_attempt = built;
  engine->scene.next_run = built;
  engine->insights = InsightsSampler{make_system_load_reader(), static_cast<int>(core::platform::process_id()), built,
                                     built, 0};
  engine->delay = StreamDelay(core::SystemClock::instance(), delay_worker_count(deps.processor_count));
  engine->capture_rate.window_start = built;
  engine->output_rate.window_start = built;
  engine->scan_rate.window_start = built;
  engine->shared = std::move(shared);
  engine->notify = std::move(notify);
  engine->deps = std::move(deps);
  engine->apply_settings(std::move(settings), true);
  return engine;
}

void Engine::teardown() {
  // The device stays held until the detector, scene and text threads have ended, so that its last
  // reference is dropped here and not by a worker while the process exits.
  std::shared_ptr<const void> device = compositor ? compositor->kernels().context() : nullptr;
  std::array<core::WorkerGroup, 4> workers{detector_workers, scene.workers, text.workers, delay.worker_group()};

  settings = core::Settings{};
  shared.reset();
  notify = nullptr;
  compositor.reset();
  capture = media::CaptureHandle{};
  frame_rx.reset();
  frame_sink.reset();
  detector_tx.reset();
  detector_rx.reset();
  detector_ready.reset();
  scene = SceneState{};
  text = TextCensor{};
  pending.clear();
  detections.clear();
  last_output.reset();
  latest_capture.reset();
  rendering.reset();
  camera.reset();
  delay.reset();  // closes the job channel first, then lets go of the ring
  insights.reader.reset();

  // Their job channels are closed now; they also stop between two model runs, and the delay
  // workers drop the frames still queued: nothing would read them.
  for (auto& group : workers) group.request_stop();
  const core::TimePoint deadline = core::SteadyClock::now() + kWorkerStopWait;
  std::size_t still_running = 0;
  for (auto& group : workers) {
    if (group.wait_for(core::saturating_elapsed(core::SteadyClock::now(), deadline))) continue;
    still_running += group.running();
    core::note_outlived_workers(group);
  }
  if (still_running > 0) {
    VC_LOG_WARN(kTarget,
                "Beenden: {} Hintergrund-Thread(s) laufen nach {} ms noch; das Programm wartet nicht länger auf sie",
                still_running, std::chrono::duration_cast<std::chrono::milliseconds>(kWorkerStopWait).count());
    // What they still hold must outlive them, up to the end of the process.
    core::keep_until_exit(std::move(device));
  }
}

void engine_thread_main(core::Receiver<EngineCommand> commands, core::Settings settings,
                        std::shared_ptr<SharedState> shared, NotifyUi notify, EngineDeps deps) {
  // Pacing sleeps and waits of a few milliseconds: the system's timers at 1 ms for the engine's life.
  const core::platform::FineTimerResolution fine_timers;
  const NotifyUi wake_ui = notify;  // the engine owns its copy; this one tells of a failure
  auto engine = core::call_guarded(
      [&] { return Engine::create(std::move(settings), shared, std::move(notify), std::move(deps)); });
  if (!engine) {
    const std::string text = engine.error().full();
    VC_LOG_ERROR(kTarget, "Engine-Start fehlgeschlagen: {}", text);
    shared->status.with([&](Status& status) { status.capture_error = text; });
    return;
  }
  std::optional<std::string> failure;
  try {
    (*engine)->run(commands);
  } catch (...) {
    failure = core::current_exception_text();
    core::record_thread_exception(*failure);
  }
  // Torn down also after a failure, so the capture stops and the virtual camera is removed.
  (*engine)->teardown();
  if (failure) {
    const std::string text = "Engine angehalten: " + *failure;
    VC_LOG_ERROR(kTarget, "{}", text);
    shared->status.with([&](Status& status) {
      status.capture_error = text;
      status.capturing = false;
    });
    if (wake_ui) wake_ui();
  }
}

}  // namespace veilcaster::engine
