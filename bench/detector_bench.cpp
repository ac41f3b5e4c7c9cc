// The body-part detector: decoding a model output of realistic size, a whole session run of the
// synthetic marker model, and the detector's road per frame on detectors of the real networks'
// cost beside a plain runtime session of the same file with the same options and threads.
//   VEILCASTER_BENCH_DETECTORS  folder with 320n.onnx and 640m.onnx (default: the cost models
//                               without boxes; the "boxes" folder beside it adds confident ones)
// Process CPU per run is the counter cpu_ms; the wall time is the benchmark's own.
#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>

#include "veilcaster/core/detector_input_size.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/detect/detector.hpp"
#include "veilcaster/detect/detector_output.hpp"
#include "veilcaster/detect/session.hpp"
#include "veilcaster/engine/engine_handle.hpp"
#include "veilcaster/media/gpu/compositor.hpp"

namespace {

using namespace veilcaster;

// [1, 22, 8400] as the 18-class model writes it for a 640-wide input: most candidates score
// near nothing, a few hundred clear the threshold, clustered as real detections are.
struct ModelOutput {
  std::vector<float> values;
  std::vector<std::int64_t> shape{1, 22, 8400};
};
ModelOutput realistic_output() {
  constexpr std::size_t n = 8400, classes = 18;
  ModelOutput out;
  out.values.resize((4 + classes) * n);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (std::size_t j = 0; j < n; ++j) {
    const bool hit = j % 40 == 0;
    const float cluster = float(j % 7);
    out.values[0 * n + j] = 80.0f + 60.0f * cluster + 8.0f * unit(random);
    out.values[1 * n + j] = 100.0f + 30.0f * cluster + 8.0f * unit(random);
    out.values[2 * n + j] = 40.0f + 10.0f * unit(random);
    out.values[3 * n + j] = 40.0f + 10.0f * unit(random);
    for (std::size_t k = 0; k < classes; ++k) out.values[(4 + k) * n + j] = 0.02f * unit(random);
    if (hit) out.values[(4 + j % classes) * n + j] = 0.3f + 0.7f * unit(random);
  }
  return out;
}

const std::vector<std::uint8_t> all_labels{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

void BM_DecodeDetections(benchmark::State& state) {
  const auto output = realistic_output();
  const detect::DetectorMapping mapping{1.0f / 640, 1.0f / 352, 0, 0};
  std::size_t boxes = 0;
  for (auto _ : state) {
    auto result = detect::decode_detections(output.values, output.shape, 0.3f, all_labels, mapping);
    boxes = result->size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["boxes"] = double(boxes);
}
BENCHMARK(BM_DecodeDetections)->Unit(benchmark::kMicrosecond);

void BM_DetectMarkerModel(benchmark::State& state) {
  constexpr std::int32_t width = 1024, height = 576;
  auto detector = detect::Detector::load(1, width, height,
                                         std::filesystem::path(VEILCASTER_DETECTOR_MODELS) / "marker" / "640m.onnx");
  if (!detector) {
    state.SkipWithError(detector.error().full().c_str());
    return;
  }
  std::vector<float> picture(3 * std::size_t{width} * height, 0.5f);
  const detect::DetectorMapping mapping{1.0f / width, 1.0f / height, 0, 0};
  for (auto _ : state) {
    state.PauseTiming();  // detect consumes its tensor; the caller's copy is not part of a run
    std::vector<float> tensor = picture;
    state.ResumeTiming();
    auto result = detector->detect(std::move(tensor), 0.3f, all_labels, mapping);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_DetectMarkerModel)->Unit(benchmark::kMillisecond);

// --- The real networks' cost, at the input sizes of a 1080p picture for Fast, Accurate, Max.

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Process CPU per iteration as the counter cpu_ms (the detector's session threads included).
class CpuCounter {
 public:
  explicit CpuCounter(benchmark::State& state) : state_(state), start_(process_cpu_seconds()) {}
  ~CpuCounter() {
    if (state_.iterations() == 0) return;
    state_.counters["cpu_ms"] = (process_cpu_seconds() - start_) * 1e3 / double(state_.iterations());
  }
  CpuCounter(const CpuCounter&) = delete;
  CpuCounter& operator=(const CpuCounter&) = delete;

 private:
  benchmark::State& state_;
  double start_;
};

std::filesystem::path cost_model(std::uint8_t model) {
  const char* folder = std::getenv("VEILCASTER_BENCH_DETECTORS");
  const std::filesystem::path base = folder ? folder : std::filesystem::path(VEILCASTER_COST_MODELS) / "cost";
  return base / (model == 0 ? "320n.onnx" : "640m.onnx");
}

core::FrameSize input_size(std::uint8_t model) {
  return core::detector_input_size(static_cast<core::Model>(model), 1920.0f, 1080.0f);
}

void describe(benchmark::State& state, std::uint8_t model) {
  const auto size = input_size(model);
  state.SetLabel(cost_model(model).filename().string() + " " + std::to_string(size.width) + "x" +
                 std::to_string(size.height) + ", " +
                 std::to_string(detect::intra_op_threads(true, core::platform::processor_count())) + " threads");
}

// A picture of the input size with some structure (a solid colour lets a runtime skip nothing,
// but keeps the numbers tame).
std::vector<float> picture(const core::FrameSize& size) {
  std::vector<float> values(3 * std::size_t{size.width} * size.height);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = float((i * 2654435761U) >> 24) / 255.0f;
  return values;
}

// The plain runtime: a session of the same file with the options the detector's session has on
// a machine without a GPU provider, one run per iteration over a caller buffer.
void BM_PlainRuntime(benchmark::State& state) {
  const auto model = static_cast<std::uint8_t>(state.range(0));
  const auto size = input_size(model);
  Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
  Ort::SessionOptions options;
  options.SetGraphOptimizationLevel(static_cast<GraphOptimizationLevel>(3));
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  options.AddConfigEntry("session.inter_op.allow_spinning", "0");
  // What the detector's session sets before it finds no GPU provider and runs on the processor.
  options.SetExecutionMode(ORT_SEQUENTIAL);
  options.DisableMemPattern();
  options.SetIntraOpNumThreads(detect::intra_op_threads(true, core::platform::processor_count()));
  const std::string path = cost_model(model).string();
  std::optional<Ort::Session> session;
  try {
    session.emplace(env, path.c_str(), options);
  } catch (const Ort::Exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  std::vector<float> input = picture(size);
  const std::array<std::int64_t, 4> shape{1, 3, size.height, size.width};
  const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
  const char* input_names[] = {"images"};
  const char* output_names[] = {"output0"};
  (void)session->Run(Ort::RunOptions{nullptr}, input_names, &tensor, 1, output_names, 1);  // warm-up
  describe(state, model);
  const CpuCounter cpu(state);
  for (auto _ : state) {
    auto outputs = session->Run(Ort::RunOptions{nullptr}, input_names, &tensor, 1, output_names, 1);
    benchmark::DoNotOptimize(outputs);
  }
}
BENCHMARK(BM_PlainRuntime)->ArgName("model")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

std::optional<detect::Detector> load_cost_detector(benchmark::State& state, std::uint8_t model) {
  const auto size = input_size(model);
  auto detector = detect::Detector::load(model, size.width, size.height, cost_model(model));
  if (!detector) {
    state.SkipWithError(detector.error().full().c_str());
    return std::nullopt;
  }
  return std::move(*detector);
}

const std::vector<std::uint8_t> default_labels{2, 3, 4, 6, 14};

// Detector::detect on a prepared tensor: the run, reading the output, suppression and mapping.
void BM_Detect(benchmark::State& state) {
  const auto model = static_cast<std::uint8_t>(state.range(0));
  auto detector = load_cost_detector(state, model);
  if (!detector) return;
  const auto size = input_size(model);
  const std::vector<float> input = picture(size);
  const detect::DetectorMapping mapping{1.0f / float(size.width), 1.0f / float(size.height), 0, 0};
  std::size_t boxes = 0;
  describe(state, model);
  const CpuCounter cpu(state);
  for (auto _ : state) {
    state.PauseTiming();  // detect consumes its tensor; the caller's copy is not part of a run
    std::vector<float> tensor = input;
    state.ResumeTiming();
    auto result = detector->detect(std::move(tensor), 0.15f, default_labels, mapping);
    if (!result) {
      state.SkipWithError(result.error().full().c_str());
      break;
    }
    boxes = result->boxes.size();
  }
  state.counters["boxes"] = double(boxes);
}
BENCHMARK(BM_Detect)->ArgName("model")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

media::gpu::Compositor* compositor(benchmark::State& state) {
  static auto created = media::gpu::Compositor::create();
  if (!created) {
    state.SkipWithError(created.error().full().c_str());
    return nullptr;
  }
  return created->get();
}

media::FramePtr test_frame() {
  std::vector<std::uint8_t> bytes(std::size_t{1920} * 1080 * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761U) >> 13);
  return *media::Frame::rgba(1920, 1080, std::move(bytes));
}

// How far a frame goes through the detector's road in one iteration.
enum class RoadStage { IngestAlone, DetectorInput, Whole };

// One 1080p frame through the detector's road as the engine runs it, up to `stage`: ingest
// waiting for its frame through the smallest detector input there is (IngestAlone); ingest with
// the model's detector input (its kernel and read-back) and unpacking it into the tensor
// (DetectorInput); and then the run, suppression and mapping (Whole). The road's own share
// beside the plain runtime is Whole less IngestAlone, since the compositor ingests every frame
// anyway; DetectorInput less IngestAlone is what the detector input itself costs.
void run_road(benchmark::State& state, std::uint8_t model, RoadStage stage) {
  auto* gpu = compositor(state);
  if (!gpu) return;
  const media::FramePtr frame = test_frame();
  std::optional<detect::Detector> detector;
  if (stage == RoadStage::Whole) {
    detector = load_cost_detector(state, model);
    if (!detector) return;
  }
  if (stage == RoadStage::IngestAlone) {
    state.SetLabel("ingest alone");
  } else {
    describe(state, model);
  }
  const auto size = input_size(model);
  const std::pair<std::uint32_t, std::uint32_t> request = stage == RoadStage::IngestAlone
                                                              ? std::pair{8U, 8U}
                                                              : std::pair{size.width, size.height};
  // The kernels' pipelines are built on first use; that is not part of a frame's road.
  (void)gpu->ingest(frame, 1920, 1080, request);
  std::size_t boxes = 0;
  const CpuCounter cpu(state);
  for (auto _ : state) {
    auto ingested = gpu->ingest(frame, 1920, 1080, request);
    if (!ingested || !ingested->detector_input) {
      state.SkipWithError(ingested ? "no detector input" : ingested.error().full().c_str());
      break;
    }
    if (stage == RoadStage::IngestAlone) continue;
    const auto& input = *ingested->detector_input;
    std::vector<float> tensor = media::unpack_rgba8_planar(input.pixels);
    if (stage == RoadStage::DetectorInput) {
      benchmark::DoNotOptimize(tensor.data());
      continue;
    }
    const detect::DetectorMapping mapping{input.scale / 1920.0f, input.scale / 1080.0f, input.origin_x / 1920.0f,
                                          input.origin_y / 1080.0f};
    auto result = detector->detect(std::move(tensor), 0.15f, default_labels, mapping);
    if (!result) {
      state.SkipWithError(result.error().full().c_str());
      break;
    }
    boxes = result->boxes.size();
  }
  if (stage == RoadStage::Whole) state.counters["boxes"] = double(boxes);
}

// The whole road for models 0 to 2; model 3 is ingest alone.
void BM_DetectorRoad(benchmark::State& state) {
  const auto model = static_cast<std::uint8_t>(state.range(0));
  if (model > 2) {
    run_road(state, 0, RoadStage::IngestAlone);
  } else {
    run_road(state, model, RoadStage::Whole);
  }
}
BENCHMARK(BM_DetectorRoad)->ArgName("model")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The road up to the tensor: ingest with the model's detector input and unpacking, no run.
void BM_DetectorInput(benchmark::State& state) {
  run_road(state, static_cast<std::uint8_t>(state.range(0)), RoadStage::DetectorInput);
}
BENCHMARK(BM_DetectorInput)->ArgName("model")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The engine's settings of the two benchmarks below: the 1080p test pattern at 30 fps, the
// text check and the camera off, the cost models as the body-part detectors.
core::Settings engine_bench_settings(core::Model model) {
  ::setenv("VEILCASTER_MODELS", cost_model(0).parent_path().c_str(), 1);
  core::Settings settings;
  settings.source = core::SourceId{core::SourceId::TestPattern{}};
  settings.frame_rate = core::FrameRate::Fps30;
  settings.text_guard = false;
  settings.virtual_camera = false;
  settings.model = model;
  return settings;
}

// What a user without a GPU meets: the engine on the 1080p test pattern at 30 fps with the
// Accurate model (on a busy machine every frame goes out fully covered, since no check finishes
// in time), then a switch to Fast. The time runs from the switch, through the full cover that
// the loading brings, to the first frame that goes out with the checks' regions instead
// (`uncovered_worst_ms` the longest); `accurate_covered` is the share of frames that went out
// fully covered in the 5 s before the switch. The text check is off; no scene model.
void BM_SwitchAccurateToFast(benchmark::State& state) {
  using namespace std::chrono_literals;
  core::Settings settings = engine_bench_settings(core::Model::Accurate);
  auto handle = engine::EngineHandle::start(settings, [] {}, engine::default_engine_deps());
  const auto stats = [&] { return handle.shared().stats.copy(); };
  const auto wait = [&](auto predicate, core::Duration limit) -> std::optional<core::Duration> {
    const auto start = core::SteadyClock::now();
    while (core::SteadyClock::now() - start < limit) {
      if (predicate()) return core::SteadyClock::now() - start;
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  };
  double covered_share = 0, worst_ms = 0;
  for (auto _ : state) {
    settings.model = core::Model::Accurate;
    handle.apply_settings(settings);
    if (!wait([&] { return handle.shared().status.copy().detector_ready; }, 120s)) {
      state.SkipWithError("the Accurate model never became ready");
      return;
    }
    std::this_thread::sleep_for(3s);  // settled on Accurate
    const auto before = stats();
    const auto sent_before = handle.shared().insights.copy();
    std::this_thread::sleep_for(5s);
    const auto after = stats();
    const auto samples = handle.shared().insights.copy();
    std::uint64_t sent = 0;
    for (std::size_t i = sent_before.size(); i < samples.size(); ++i) sent += samples[i].sent;
    covered_share = sent ? double(after.failsafe_frames - before.failsafe_frames) / double(sent) : 0;

    // While the small network loads, every frame goes out fully covered; the switch is done
    // with the first frame after such a cover that goes out with the checks' answer. (Waiting
    // for an uncovered frame alone would end at once when Accurate kept up before.)
    const std::uint64_t covered_before = stats().failsafe_frames;
    const auto switched = core::SteadyClock::now();
    settings.model = core::Model::Fast;
    handle.apply_settings(settings);
    const bool covered = wait(
                             [&] {
                               const auto now = stats();
                               return now.failsafe_frames > covered_before && now.nsfw_active;
                             },
                             30s)
                             .has_value();
    const bool uncovered = covered && wait([&] { return !stats().nsfw_active; }, 30s).has_value();
    const auto took = uncovered ? std::optional(core::SteadyClock::now() - switched) : std::nullopt;
    if (!took) {
      state.SkipWithError("no frame came through uncovered within 30 s of the switch");
      return;
    }
    state.SetIterationTime(core::to_milliseconds(*took) / 1000.0);
    worst_ms = std::max(worst_ms, double(core::to_milliseconds(*took)));
  }
  state.counters["uncovered_worst_ms"] = worst_ms;
  state.counters["accurate_covered"] = covered_share;
  state.counters["accurate_ai_ms"] = stats().inference_ms;
}
BENCHMARK(BM_SwitchAccurateToFast)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Start-up as a user meets it: from starting the engine (the GPU device, its pipelines, the
// capture of the 1080p test pattern, Fast loading) to its first output frame, which goes out
// fully covered while the model loads. The teardown is not timed.
void BM_StartToFirstFrame(benchmark::State& state) {
  using namespace std::chrono_literals;
  const core::Settings settings = engine_bench_settings(core::Model::Fast);
  for (auto _ : state) {
    const auto start = core::SteadyClock::now();
    auto handle = engine::EngineHandle::start(settings, [] {}, engine::default_engine_deps());
    bool out = false;
    while (!out && core::SteadyClock::now() - start < 60s) {
      out = handle.shared().stats.copy().output_size.first != 0;
      if (!out) std::this_thread::sleep_for(1ms);
    }
    if (!out) {
      state.SkipWithError("no frame went out within 60 s of the start");
      return;
    }
    state.SetIterationTime(core::to_milliseconds(core::SteadyClock::now() - start) / 1000.0);
  }
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
