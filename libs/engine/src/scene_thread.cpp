// The scene thread "veilcaster-scene": cuts each job's crops out of its frame on the GPU and
// scores them with the scene classifier.
#include <fmt/format.h>

#include "scene_check.hpp"
#include "veilcaster/core/fatal.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/detect/scene_model.hpp"
#include "veilcaster/media/gpu/compositor.hpp"

namespace veilcaster::engine {
namespace {

constexpr const char* kTarget = "veilcaster_engine::scene";
// A full job of 25 crops takes five runs, and a stop request is noticed between them.
constexpr std::size_t kSceneBatch = 5;

// The crops' probabilities, classified in runs of the model's batch; nothing when a stop was
// requested before all runs were done.
std::optional<core::Result<std::vector<float>>> classify_all(detect::SceneModel& model, std::span<const float> values,
                                                             const std::stop_token& stop) {
  // The outer optional is empty for a stop, the inner result carries a failed run; in both cases
  // the scores of earlier runs are dropped. With 24 crops the last run holds only 4, which is why
  // its length is clamped.
  std::vector<float> scores;
  const std::size_t run = kSceneBatch * detect::scene_crop_values;
  for (std::size_t at = 0; at < values.size(); at += run) {
    if (stop.stop_requested()) return std::nullopt;
    const auto crops = values.subspan(at, std::min(run, values.size() - at));
    auto result = core::call_guarded([&] { return model.classify(crops); });
    if (!result) return std::unexpected(std::move(result.error()));
    scores.insert(scores.end(), result->probabilities.begin(), result->probabilities.end());
  }
  return scores;
}

}  // namespace

void scene_thread(core::Sender<SceneReply> replies, core::Receiver<SceneJob> jobs, media::gpu::GpuKernels kernels,
                  std::stop_token stop) {
  // Loaded with the same batch size that classify_all cuts its runs to. Loading here keeps the
  // engine thread free meanwhile.
  auto model = core::call_guarded([] { return detect::SceneModel::load(kSceneBatch); });
  if (!model) {
    VC_LOG_WARN(kTarget, "Szenen-Modell: {:#}", model.error());
    (void)replies.send(SceneReady{model.error().full()});
    // No job follows a failed load, because plan_scene_crops hands out none until the state is
    // ready.
    return;
  }
  (void)replies.send(SceneReady{std::nullopt});

  // The crops of the last job: their room is kept, a job's crops are megabytes.
  std::vector<float> values;
  while (!stop.stop_requested()) {
    // Each job taken here must be answered with scores or a failure unless the thread is stopping.
    // The engine keeps in_flight set until then and plans nothing new.
    auto job = jobs.recv();
    if (!job) break;
    auto read = core::call_guarded([&] {
      return media::gpu::run_classify_kernel(kernels, *job->frame, job->crops,
                                             static_cast<std::uint32_t>(detect::scene_crop_edge), values);
    });
    job->frame.reset();  // the picture is no longer needed
    if (!read) {
      VC_LOG_WARN(kTarget, "Szenen-Eingabe: {:#}", read.error());
      (void)replies.send(SceneFailed{});
      continue;
    }
    VC_LOG_DEBUG(kTarget, "Szenen-Lauf {} ({} Werte)", job->batch_index, values.size());

    // Timing starts after the crops are cut, so the reported time, which also sets the engine's
    // rest before the next job, covers classification only.
    const auto start = core::SteadyClock::now();
    auto classified = classify_all(*model, values, stop);
    // Empty means a stop was requested, so the thread ends without a reply.
    if (!classified) break;
    auto& scores = *classified;
    if (!scores) {
      VC_LOG_WARN(kTarget, "Szenen-Prüfung: {:#}", scores.error());
      (void)replies.send(SceneFailed{});
      continue;
    }
    (void)replies.send(
        SceneScores{std::move(*scores), core::saturating_elapsed(start, core::SteadyClock::now()), job->batch_index});
  }
}

void ensure_scene_thread(SceneState& state, const media::gpu::Compositor& compositor) {
  // The sender doubles as the mark that the thread was started, which makes the call for every
  // frame cheap.
  if (state.job_tx) return;
  VC_LOG_INFO(kTarget, "Szenen-Prüfung startet");
  auto [job_tx, job_rx] = core::unbounded<SceneJob>();
  auto [reply_tx, reply_rx] = core::unbounded<SceneReply>();
  // The thread owns its channel ends and a copy of the kernels, so it holds no reference to the
  // state or the compositor.
  auto spawned = state.workers.spawn("veilcaster-scene", [replies = std::move(reply_tx), jobs = std::move(job_rx),
                                                          kernels = media::gpu::GpuKernels(compositor.kernels()),
                                                          stop = state.workers.stop_token()]() mutable {
    scene_thread(std::move(replies), std::move(jobs), std::move(kernels), stop);
  });
  if (!spawned) core::fatal(fmt::format("scene thread: {}", spawned.error()));
  // Stored only after the spawn succeeded, since a set sender means started.
  state.job_tx = std::move(job_tx);
  state.reply_rx = std::move(reply_rx);
}

}  // namespace veilcaster::engine
