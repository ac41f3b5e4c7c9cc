// The real scene classifier (VEILCASTER_MODELS or models/, installed by scripts/fetch-models.sh):
// one batch of 5 crops through SceneModel beside the same file in a plain ONNX Runtime session
// with the same intra-op threads (the runtime's default options otherwise), and the scene check's work for one analysed
// 1080p frame (one job: the crop kernel on lavapipe and the classification of up to 25 crops in batches of 5) on the
// scene thread. Run under taskset to choose the cores; cpu_ms is the process's CPU.
#include <benchmark/benchmark.h>

#include <sched.h>

#include <ctime>
#include <thread>

#include <onnxruntime_cxx_api.h>

#include "scene_check.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/detect/model_files.hpp"
#include "veilcaster/detect/scene_model.hpp"
#include "veilcaster/detect/session.hpp"
#include "veilcaster/media/gpu/compositor.hpp"
#include "veilcaster/media/pattern.hpp"

namespace {

using namespace veilcaster;
using namespace std::chrono_literals;
constexpr std::size_t batch = 5;

double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Crops of a mid-grey ramp: their content does not change the work.
std::vector<float> crops() {
  std::vector<float> values(batch * detect::scene_crop_values);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(i % 251) / 250.0F;
  return values;
}

// The cores this process may run on (taskset narrows them).
int usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The program's sessions run on the CPU here (no GPU provider): half the processors, 2 to 8.
int intra_op_threads() { return detect::intra_op_threads(true, core::platform::processor_count()); }

void BM_SceneModelBatch(benchmark::State& state) {
  auto model = detect::SceneModel::load(batch);
  if (!model) {
    state.SkipWithError(model.error().full().c_str());
    return;
  }
  const auto input = crops();
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    auto scores = model->classify(input);  // the copy is part of what the scene thread hands over
    benchmark::DoNotOptimize(scores);
  }
  state.counters["cpu_ms"] = (process_cpu_ms() - cpu_start) / double(state.iterations());
  state.counters["threads"] = intra_op_threads();
}
BENCHMARK(BM_SceneModelBatch)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

void BM_PlainRuntimeBatch(benchmark::State& state) {
  const auto path = detect::find_model(detect::scene_model_file);
  if (!path) {
    state.SkipWithError("nsfw-vit224.onnx not found");
    return;
  }
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(intra_op_threads());
  // Idle pool threads block, as in the program's sessions: spinning ones would measure how
  // busy the machine is, not the session.
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  Ort::Session session(env, path->c_str(), options);
  auto input = crops();
  for (float& v : input) v = 2.0F * v - 1.0F;
  const std::array<std::int64_t, 4> shape{batch, 3, 224, 224};
  const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const char* input_names[] = {"pixel_values"};
  const char* output_names[] = {"scene_logits"};
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    auto tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
    auto outputs = session.Run(Ort::RunOptions{nullptr}, input_names, &tensor, 1, output_names, 1);
    benchmark::DoNotOptimize(outputs);
  }
  state.counters["cpu_ms"] = (process_cpu_ms() - cpu_start) / double(state.iterations());
  state.counters["threads"] = intra_op_threads();
}
BENCHMARK(BM_PlainRuntimeBatch)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();

// One job per iteration, in the plan's order for a 1080p picture (batches of 24, 25 and 25,
// visited 0, 1, 0, 2), on a test-pattern frame.
void BM_SceneJobAt1080p(benchmark::State& state) {
  auto compositor = media::gpu::Compositor::create();
  if (!compositor) {
    state.SkipWithError(compositor.error().full().c_str());
    return;
  }
  const media::PatternPainter painter(1920, 1080);
  auto frame = media::Frame::rgba(1920, 1080, painter.draw(1s)).value();
  auto ingested = (*compositor)->ingest(frame, 1920, 1080, std::nullopt);
  if (!ingested) {
    state.SkipWithError(ingested.error().full().c_str());
    return;
  }
  auto [job_tx, job_rx] = core::unbounded<engine::SceneJob>();
  auto [reply_tx, reply_rx] = core::unbounded<engine::SceneReply>();
  std::thread thread(
      [r = std::move(reply_tx), j = std::move(job_rx), k = media::gpu::GpuKernels((*compositor)->kernels())]() mutable {
        engine::scene_thread(std::move(r), std::move(j), std::move(k));
      });
  auto ready = reply_rx.recv();
  if (!ready || !std::holds_alternative<engine::SceneReady>(*ready) || std::get<engine::SceneReady>(*ready).error) {
    job_tx.reset();
    thread.join();
    state.SkipWithError("the scene model did not load");
    return;
  }
  const auto batches = engine::build_crops(0, 0, 1920, 1080);
  const std::size_t order[] = {0, 1, 0, 2};
  std::size_t cursor = 0, crops_scored = 0;
  const double cpu_start = process_cpu_ms();
  for (auto _ : state) {
    const std::size_t index = order[cursor++ % std::size(order)];
    (void)job_tx.send(engine::SceneJob{batches.at(index), ingested->frame, index});
    auto reply = reply_rx.recv();
    if (!reply || !std::holds_alternative<engine::SceneScores>(*reply)) {
      state.SkipWithError("a scene job failed");
      break;
    }
    crops_scored += std::get<engine::SceneScores>(*reply).scores.size();
  }
  const double iterations = double(state.iterations());
  state.counters["cpu_ms"] = (process_cpu_ms() - cpu_start) / iterations;
  state.counters["crops"] = double(crops_scored) / iterations;
  state.counters["cores"] = usable_cores();
  job_tx.reset();
  thread.join();
}
BENCHMARK(BM_SceneJobAt1080p)->Unit(benchmark::kMillisecond)->MinTime(10.0)->UseRealTime();

}  // namespace
