// The engine's main loop: one message (or the deadline) per pass, then the end-of-pass work.
#include <algorithm>

#include "engine.hpp"
#include "veilcaster/core/detector_input_size.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;
constexpr const char* kTarget = "veilcaster_engine";
constexpr const char* kInsightsTarget = "veilcaster_engine::insights";

// Shortest gap between two start attempts, so a missing camera is not probed on every pass.
constexpr core::Duration kCameraRetry = 2s;
// No new frame for this long: the source shows a still picture. Longer than any camera's frame
// gap, so a moving source never has a picture fed twice.
constexpr core::Duration kStillSourceAfter = 200ms;
}  // namespace

// In nanoseconds. run() waits at most twice this: about 33 ms at Fps60, about 67 ms otherwise.
core::Duration Engine::frame_interval() const {
  return settings.frame_rate == core::FrameRate::Fps60 ? core::Duration(16'666'668) : core::Duration(33'333'335);
}

// Waits on all open channels at once, handles at most one message, then does the end-of-pass work
// whether or not one came. Returns on Stop or once the command channel is closed.
void Engine::run(core::Receiver<EngineCommand>& commands) {
  enum Source : std::size_t { Commands, Frames, Detector, Scene, Text, Rendered };
  while (true) {
    // Deadline: two frame intervals, or less when the front frame is checked and due sooner.
    const core::TimePoint start = now();
    core::Duration timeout = 2 * frame_interval();
    if (auto due = pending.front_due()) timeout = std::min(timeout, core::saturating_elapsed(start, *due));

    // A closed channel can never yield again: leaving it out keeps the wait from returning at
    // once on every pass.
    core::Select select;
    // Runs parallel to the receivers in `select`: the index the wait returns picks the source
    // here, so the two must be filled together and in the same order.
    std::vector<Source> sources;
    const auto add = [&](auto& receiver, Source source) {
      if (!receiver.is_closed()) {
        select.add(receiver);
        sources.push_back(source);
      }
    };
    add(commands, Commands);
    add(frame_rx, Frames);
    add(detector_rx, Detector);
    if (scene.job_tx) add(scene.reply_rx, Scene);
    if (text.started()) add(text.reply_rx, Text);
    // The GPU finishing a composite lets the render in flight complete as soon as it can.
    if (compositor->composite_outstanding()) add(compositor->composite_done(), Rendered);
    if (commands.is_closed()) return;

    const auto ready = select.wait_until(start + timeout);
    if (!ready) {
      rerender_latest();
    } else {
      switch (sources[*ready]) {
        case Commands: {
          auto command = commands.try_recv();
          if (!command) {
            // A wake-up without a message is harmless; a disconnected channel ends the loop.
            if (command.error() == core::RecvError::Disconnected) return;
            break;
          }
          // Handled here because handle_command() has no way to end the loop.
          if (std::holds_alternative<Stop>(*command)) return;
          handle_command(*command);
          break;
        }
        case Frames:
          if (auto frame = frame_rx.try_recv()) handle_frame(std::move(*frame));
          break;
        case Detector:
          if (auto reply = detector_rx.try_recv()) handle_detector_reply(std::move(*reply));
          break;
        case Scene:
          if (auto reply = scene.reply_rx.try_recv()) handle_scene_reply(std::move(*reply));
          break;
        case Text:
          if (auto reply = text.reply_rx.try_recv()) handle_text_reply(std::move(*reply));
          break;
        case Rendered:
          // A number of a composite already completed on another road is stale.
          if (auto done = compositor->composite_done().try_recv();
              done && compositor->composite_outstanding() && *done == compositor->outstanding_number()) {
            // Timed here because the measurement below starts only after the switch;
            // handle_frame() adds its own time in the same way.
            const core::TimePoint t = now();
            finish_render();
            counters.busy_time += core::saturating_elapsed(t, now());
          }
          break;
      }
    }

    // Also reached after a timeout, so frames are released and the camera retried while no
    // messages arrive.
    const core::TimePoint release_start = now();
    release_step();
    check_job_less_frame();
    // With delay_live set, the delayed output is left out although a delay is still configured.
    if (settings.stream_delay_ms != 0 && !delay_live) stream_delay_output();
    camera_retry(now());
    show_capture_trouble();
    counters.busy_time += core::saturating_elapsed(release_start, now());
    if (auto sample = take_insights_sample(insights, counters, pending.counters(), shared->stats.copy(),
                                           text.newly_read, core::SystemClock::instance())) {
      VC_LOG_DEBUG(kInsightsTarget, "Messwerte: {}", insights_sample_line(*sample));
      shared->push_insights(std::move(*sample));
    }
  }
}

void Engine::handle_command(EngineCommand& command) {
  if (auto* update = std::get_if<UpdateSettings>(&command)) {
    // The settings are moved out and the holder is then emptied, so the command does not keep a
    // moved-from value.
    if (update->settings) apply_settings(std::move(*update->settings), false);
    update->settings.reset();
  } else if (auto* black = std::get_if<Blackout>(&command)) {
    blackout = black->on;
    // Shows the change at once, without waiting for the next captured frame.
    rerender_latest();
  } else if (std::holds_alternative<DelayLive>(command)) {
    VC_LOG_INFO(kTarget, "Stream-Verzögerung: Puffer verworfen, live weiter");
    // Restarting drops what was buffered. The flag then keeps run() from calling
    // stream_delay_output() until DelayRebuild clears it.
    delay.restart();
    delay_live = true;
    shared->status.with([](Status& status) { status.delay_live = true; });
  } else if (std::holds_alternative<DelayRebuild>(command)) {
    VC_LOG_INFO(kTarget, "Stream-Verzögerung: wird wieder aufgebaut");
    delay.restart();
    delay_live = false;
    shared->status.with([](Status& status) { status.delay_live = false; });
  }
}

// Ingests one picture, hands it to the checks and queues it for release. recheck_latest() and
// check_job_less_frame() also come here with the latest picture, so a repeated picture gets a new
// frame id and counts in the rates like a new one.
void Engine::handle_frame(media::CapturedFrame captured) {
  const core::TimePoint t0 = now();
  capture_rate.tick(t0);
  ++counters.frames_in;

  const auto [ow, oh] = core::output_size(settings.resolution);
  const media::Frame& frame = *captured.frame;
  const media::gpu::Letterbox box = media::gpu::fit_letterbox(frame.width(), frame.height(), ow, oh);

  std::optional<std::pair<std::uint32_t, std::uint32_t>> detector_request;
  if (settings.protection_enabled && settings.nudity_guard) {
    // Sized from the picture inside the letterbox, not from the whole output, so a source with
    // another aspect ratio can change the detector's input size in mid-run.
    const auto size = core::detector_input_size(settings.model, box.width, box.height);
    const std::pair<std::uint32_t, std::uint32_t> wanted{size.width, size.height};
    if (wanted != detector_size) {
      VC_LOG_INFO(kTarget, "Erkennung passt sich an den Bildinhalt an: {}×{}", wanted.first, wanted.second);
      set_detector_input_size(wanted.first, wanted.second);
    }
    // One detection job at a time. A frame that arrives meanwhile is ingested without detector
    // pixels and depends on the answer for a later frame, which CheckState::frame_checked()
    // accepts.
    if (!detector_busy && detector_ready->load()) detector_request = detector_size;
  }

  auto ingested = compositor->ingest(captured.frame, ow, oh, detector_request);
  if (!ingested) {
    // A failed ingest queues nothing and leaves next_frame_id as it was, but the picture still
    // becomes latest_capture below.
    VC_LOG_WARN(kTarget, "Ingest: {:#}", ingested.error());
  } else {
    const std::uint64_t frame_id = ++next_frame_id;
    if (auto& input = ingested->detector_input) {
      DetectorDetect job;
      job.pixels = std::move(input->pixels);
      job.captured = captured.captured;
      job.frame_id = frame_id;
      for (auto label : settings.labels) job.labels.push_back(static_cast<std::uint8_t>(label));
      // Asks for candidates down to half the threshold: 0.6 gives 0.3. The full threshold goes to
      // add_detections() with the answer.
      job.min_score = settings.threshold * 0.5f;
      // Dividing by the output size turns scale and origin into fractions of the output: a scale
      // of 3 at an output width of 1920 becomes 0.0015625.
      job.mapping = {input->scale / static_cast<float>(ow), input->scale / static_cast<float>(oh),
                     input->origin_x / static_cast<float>(ow), input->origin_y / static_cast<float>(oh)};
      (void)detector_tx.send(std::move(job));
      // check_job_less_frame() compares this with next_frame_id to see whether the newest frame
      // got a job.
      newest_detection_job = frame_id;
      detector_busy = true;  // also when the send failed: no further job until reconfigured
    }
    IngestedFramePtr shared_frame = std::move(ingested->frame);
    check_scene(box, shared_frame);
    if (settings.protection_enabled)
      ensure_text_thread(text, compositor->kernels(), frame_id, captured.captured, shared_frame);
    // Enters the queue unchecked. The pointer is moved only here because the scene and text steps
    // above still need it.
    pending.push({captured.captured, now(), std::move(shared_frame), frame_id, false});
    counters.peak_pending = std::max<std::uint64_t>(counters.peak_pending, pending.size());
  }
  latest_capture = std::move(captured);
  latest_capture_at = t0;
  const auto spent = core::saturating_elapsed(t0, now());
  counters.ingest_time += spent;
  ++counters.ingest_count;
  counters.busy_time += spent;
}

// Handles the three kinds of answer. Detections and failures free the detector for the next job;
// the answer to a configuration leaves detector_busy alone.
void Engine::handle_detector_reply(DetectorReply reply) {
  if (auto* ready = std::get_if<DetectorReady>(&reply)) {
    // The guard keeps the count from going below zero.
    if (detector_configures_pending > 0) --detector_configures_pending;
    shared->status.with([&](Status& status) {
      // An answer of this type can carry an error, so its arrival alone does not mean that the
      // detector is usable.
      status.detector_ready = !ready->error.has_value();
      status.detector_error = ready->error;
    });
    recheck_latest();
    return;
  }
  if (auto* failed = std::get_if<DetectorFailed>(&reply)) {
    detector_busy = false;
    // A job before a new configuration was stopped for it, or its answer is of no more use.
    const auto level = detector_configures_pending > 0 ? core::LogLevel::Debug : core::LogLevel::Warn;
    core::log(level, kTarget, "Erkennung: {}", failed->message);
    return;
  }
  auto& result = std::get<DetectorDetections>(reply);
  detector_busy = false;
  const core::TimePoint t = now();
  scan_rate.tick(t);
  // Moving average with a tenth of the weight on the new value: 20 ms before and 30 ms now gives
  // 21 ms.
  inference_ms = 0.1f * core::to_milliseconds(result.inference) + 0.9f * inference_ms;

  add_detections(detections, std::move(result.boxes), result.captured, result.frame_id, settings.threshold,
                 settings.hold_ms, t);
}

// Gives a still picture its checks once they become available, since no new frame may come to
// replace the covered one.
void Engine::recheck_latest() {
  if (!settings.protection_enabled || !latest_capture || !checks_settled() || !pending.empty()) return;
  // Completes a render in flight before last_output is read, so the test below sees the picture
  // that went out last.
  finish_render();
  // Only a picture that went out covered because a check was missing: every other one has had
  // its checks or has a newer frame behind it.
  if (!last_output || !last_output->unchecked_frame) return;
  VC_LOG_DEBUG(kTarget, "Prüfungen bereit: letztes Bild wird neu geprüft");
  // Same picture, new capture time: the pace and latency count from now, not from the original
  // capture.
  media::CapturedFrame again{latest_capture->frame, now()};
  handle_frame(std::move(again));
}

// Catches the last picture of a source that stopped while the detector was busy. If frame 7 came
// in while job 5 was running, 5 is below 7, so the picture is fed again as frame 8 with a job of
// its own.
void Engine::check_job_less_frame() {
  if (!settings.protection_enabled || !settings.nudity_guard || !latest_capture) return;
  if (detector_busy || !detector_ready->load() || newest_detection_job >= next_frame_id) return;
  if (fed_again_at == next_frame_id) return;  // fed once already and its ingest failed
  if (core::saturating_elapsed(latest_capture_at, now()) < kStillSourceAfter) return;
  VC_LOG_DEBUG(kTarget, "Erkennung frei: stehendes Bild wird geprüft");
  // Set before the feed: a successful ingest raises next_frame_id past this value, while a failed
  // one leaves them equal, which stops a retry on every pass.
  fed_again_at = next_frame_id;
  media::CapturedFrame again{latest_capture->frame, now()};
  handle_frame(std::move(again));
}

void Engine::camera_retry(core::TimePoint at) {
  if (!settings.virtual_camera || camera || at < next_camera_attempt) return;
  // Set before the attempt, so a failed start also waits the full 2 s.
  next_camera_attempt = at + kCameraRetry;
  auto started = vcam::VirtualCamera::start(deps.camera_backend, core::SystemClock::instance());
  if (!started) {
    VC_LOG_DEBUG(kTarget, "Virtuelle Kamera nicht verfügbar: {:#}", started.error());
    shared->status.with([](Status& status) { status.vcam = VcamState::NotInstalled; });
    return;
  }
  camera.emplace(std::move(*started));
  shared->status.with([](Status& status) { status.vcam = VcamState::Connected; });
}

void Engine::show_capture_trouble() {
  std::optional<std::string> trouble = capture.trouble();
  // Runs on every pass, so the status is touched only when the trouble changes.
  if (trouble == shown_capture_trouble) return;
  shared->status.with([&](Status& status) {
    if (trouble) {
      status.capture_error = trouble;
    } else if (status.capture_error == shown_capture_trouble) {
      status.capture_error.reset();  // the source delivers again; an error of another kind stays
    }
  });
  // Updated last, because the comparison above needs the text shown before this change.
  shown_capture_trouble = std::move(trouble);
}

}  // namespace veilcaster::engine
