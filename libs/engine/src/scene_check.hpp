#pragma once
// The scene check as the engine holds it: square crops of the picture at three sizes, scored in
// batches by the scene thread; crops with a high, confirmed score are covered for a while, and
// the whole picture while at least half of it is covered.
//
// All of it lives on the engine thread; the scene thread sees only jobs and sends replies.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/worker_group.hpp"
#include "veilcaster/engine/censor_region.hpp"
#include "veilcaster/media/gpu/gpu_kernels.hpp"
#include "veilcaster/media/gpu/ingested_frame.hpp"

namespace veilcaster::media::gpu {
class Compositor;
}

namespace veilcaster::engine {

// A square in output-frame pixels: top-left corner and edge length.
using Crop = media::gpu::CropRect;

inline constexpr std::size_t kSceneJobCrops = 25;

struct SceneJob {
  std::vector<Crop> crops;
  // Keeps the fitted picture alive until the crops are cut from it.
  media::IngestedFramePtr frame;
  std::size_t batch_index = 0;
};

struct SceneReady {
  std::optional<std::string> error;  // the load error with its whole chain
};
struct SceneScores {
  std::vector<float> scores;  // one per crop of the job, in its order
  core::Duration elapsed{0};
  std::size_t batch_index = 0;
};
struct SceneFailed {};

using SceneReply = std::variant<SceneReady, SceneScores, SceneFailed>;

struct ActiveCrop {
  std::optional<core::TimePoint> scored_at;
  std::optional<core::TimePoint> active_until;
  CensorRegion rect;  // normalised to the output frame
  float score = 0;
  // A hit whose crop has not been scored again since: its hold lasts until that result has
  // arrived, however long a slow check takes, so covered content never shows between replies.
  bool awaiting_renewal = false;

  bool active_at(core::TimePoint t) const { return active_until && (*active_until > t || awaiting_renewal); }
};

// What the plan was made for: the output size and the picture area in whole pixels.
struct ScenePlanKey {
  std::uint32_t width = 0, height = 0;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const ScenePlanKey&, const ScenePlanKey&) = default;
};

struct SceneState {
  core::Sender<SceneJob> job_tx;  // empty until the thread is started
  core::Receiver<SceneReply> reply_rx;
  std::vector<std::vector<Crop>> batches;
  std::vector<ActiveCrop> active;  // one per crop, batch after batch
  std::vector<std::size_t> order;  // batch indexes in visiting order
  core::TimePoint next_run{};
  std::optional<core::TimePoint> dense_until;
  bool dense_awaiting_renewal = false;  // dense at the last result: held until the next one
  ScenePlanKey key;
  std::uint64_t cursor = 0;  // jobs submitted since the plan was made
  float scene_ms = 0;        // moving average of the classification time
  bool ready = false, failed = false, in_flight = false;
  // The scene thread, once started; the engine's teardown tells it to stop and waits for it.
  core::WorkerGroup workers;

  // Forgets what the check saw of the previous source; the plan stays.
  void clear_results();
  bool dense_at(core::TimePoint t) const { return dense_until && (t < *dense_until || dense_awaiting_renewal); }
  std::size_t active_count(core::TimePoint t) const;
};

// Crops of side min(r, w, h) covering the area row by row, neighbours overlapping by at least
// half a side, the outer ones flush with the edges. None for a side under one pixel.
std::vector<Crop> tile_square_crops(float x, float y, float w, float h, float r);

// The plan: the whole-height crops and the half-size ones, then the third-size ones while all
// three together stay at most 75, cut into batches of at most 25.
std::vector<std::vector<Crop>> build_crops(float x, float y, float w, float h);

struct ScenePlan {
  std::size_t batch_index = 0;
  std::vector<Crop> crops;
};

// Rebuilds the plan when the output size or the rounded picture area changed; returns the next
// batch to score when the model is ready, nothing is in flight and the rest time is over.
std::optional<ScenePlan> plan_scene_crops(SceneState& state, std::uint32_t width, std::uint32_t height, float x,
                                          float y, float w, float h, const core::Clock& clock);

// Sends a job to the scene thread; a thread that never started or has ended takes nothing.
void submit_scene_job(SceneState& state, std::size_t batch_index, media::IngestedFramePtr frame,
                      std::vector<Crop> crops);

// A load outcome of the scene thread, for the status.
struct SceneLoadOutcome {
  std::optional<std::string> error;
};

// Takes one reply. `detector_regions` are the body-part regions of now; `hold` how long a hit
// stays covered (at least 300 ms; a dense picture at least 2.5 s), and in any case until the
// next result that scores it again (any result, for a dense picture) has arrived.
std::optional<SceneLoadOutcome> apply_scene_result(SceneState& state, SceneReply reply,
                                                   std::span<const CensorRegion> detector_regions, core::Duration hold,
                                                   const core::Clock& clock);

// The regions the scene check adds to the frame drawn now: the whole picture area while dense,
// else every active crop in plan order.
std::vector<CensorRegion> scene_regions(const SceneState& state, const core::Clock& clock);

// Starts "veilcaster-scene" with its own copy of the compositor's kernels, unless started.
void ensure_scene_thread(SceneState& state, const media::gpu::Compositor& compositor);

// The body of "veilcaster-scene": loads the scene model, then scores each job's crops until the
// job channel is closed or `stop` is requested (a job then ends after its current classifier
// run, unanswered). Ends after reporting a failed load.
void scene_thread(core::Sender<SceneReply> replies, core::Receiver<SceneJob> jobs, media::gpu::GpuKernels kernels,
                  std::stop_token stop = {});

}  // namespace veilcaster::engine
