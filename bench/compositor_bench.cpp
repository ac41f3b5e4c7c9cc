// The GPU compositor's frame road and analysis kernels on this machine's Vulkan device.
// "fps" is frames (or kernel runs) per second of wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "veilcaster/media/gpu/compositor.hpp"

namespace {

using namespace veilcaster::media;
using namespace veilcaster::media::gpu;

Compositor& compositor() {
  static std::unique_ptr<Compositor> instance = [] {
    auto created = Compositor::create();
    if (!created) {
      std::fprintf(stderr, "%s\n", created.error().full().c_str());
      std::abort();
    }
    return std::move(*created);
  }();
  return *instance;
}

FramePtr test_frame(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761U) >> 13);
  return *Frame::rgba(w, h, std::move(bytes));
}

// Regions of 0.09 x 0.16 of the frame spread over it, as a busy scene has them: eight in
// staggered rows, or (any other count) a grid of eight a row, rows overlapping, so 64 (the most
// a frame draws) cover most of it. bench/frame_road_vs_ffmpeg.sh places its crops the same way.
std::vector<CensorRegion> spread_regions(int count) {
  std::vector<CensorRegion> rects;
  for (int i = 0; i < count; ++i) {
    if (count == 8) {
      rects.push_back({0.05F + 0.11F * i, 0.1F + 0.08F * (i % 4), 0.09F, 0.16F});
    } else {
      rects.push_back({0.02F + 0.12F * (i % 8), 0.01F + 0.118F * static_cast<float>(i / 8 % 8), 0.09F, 0.16F});
    }
  }
  return rects;
}

std::vector<CensorRegion> eight_regions() { return spread_regions(8); }

// CPU time of the whole process (the device's worker threads included): on a CPU device this
// is the work a frame costs, whatever else the machine is doing.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// CPU time of the calling thread alone: in the frame road that is the engine thread's own
// share (uploads, read-backs, building the output frames), apart from the device's workers.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

class FrameCounters {
 public:
  explicit FrameCounters(benchmark::State& state)
      : state_(state), start_(process_cpu_ms()), thread_start_(thread_cpu_ms()) {}
  ~FrameCounters() {
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(state_.iterations(), 1));
    state_.counters["fps"] = benchmark::Counter(static_cast<double>(state_.iterations()), benchmark::Counter::kIsRate);
    state_.counters["cpu_ms"] = (process_cpu_ms() - start_) / n;
    state_.counters["caller_cpu_ms"] = (thread_cpu_ms() - thread_start_) / n;
  }

 private:
  benchmark::State& state_;
  double start_;
  double thread_start_;
};

// Ingest and composite of one frame per iteration, after an untimed first round that builds
// the style's pipeline and the cached textures.
void run_frame_road(benchmark::State& state, const FramePtr& frame, const CompositeParams& params) {
  const std::uint32_t w = frame->width();
  const std::uint32_t h = frame->height();
  if (auto warm = compositor().ingest(frame, w, h, std::nullopt)) (void)compositor().composite(*warm->frame, params);
  const FrameCounters counters(state);
  for (auto _ : state) {
    auto ingested = compositor().ingest(frame, w, h, std::nullopt);
    if (!ingested) {
      state.SkipWithError(ingested.error().message().c_str());
      break;
    }
    auto out = compositor().composite(*ingested->frame, params);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
}

// args: width, height, style, preview read-back (0 none, 1 half size), regions
void BM_IngestComposite(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  CompositeParams params;
  params.rects = spread_regions(static_cast<int>(state.range(4)));
  params.style = static_cast<std::uint8_t>(state.range(2));
  params.color = {30, 30, 30};
  compositor().set_want_preview(state.range(3) != 0);
  compositor().set_preview_full(false);
  run_frame_road(state, test_frame(w, h), params);
}
BENCHMARK(BM_IngestComposite)
    ->ArgNames({"w", "h", "style", "preview", "regions"})
    ->ArgsProduct({{1280}, {720}, {0, 1, 2, 3}, {0, 1}, {8}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3}, {0, 1}, {8, 64}})
    ->ArgsProduct({{3840}, {2160}, {0, 1, 2, 3}, {0, 1}, {8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A compositor made ready for frames, and its very first frame in one style at 1080p: regions
// (arg cover 0) or the whole frame covered (cover 1), half-size preview. What a user sees when
// the first detection, or the first failsafe cover, of a session comes: no pipeline may have to
// be built on the way. Compare with the same frame on a compositor that drew it before
// (BM_IngestComposite/w:1920/h:1080/style:S/preview:1, or BM_FullCover). "create_ms" is the
// construction that went before, untimed.
void BM_FirstCompositeInAStyle(benchmark::State& state) {
  CompositeParams params;
  params.style = static_cast<std::uint8_t>(state.range(0));
  params.full = state.range(1) != 0;
  if (!params.full) params.rects = eight_regions();
  params.color = {30, 30, 30};
  const FramePtr frame = test_frame(1920, 1080);
  double create_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto t0 = std::chrono::steady_clock::now();
    auto fresh = Compositor::create();
    create_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!fresh) {
      state.SkipWithError(fresh.error().message().c_str());
      break;
    }
    auto ingested = (*fresh)->ingest(frame, 1920, 1080, std::nullopt);
    if (!ingested) {
      state.SkipWithError(ingested.error().message().c_str());
      break;
    }
    state.ResumeTiming();
    auto out = (*fresh)->composite(*ingested->frame, params);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
    state.PauseTiming();  // the teardown is not the frame's
    out->reset();
    ingested->frame.reset();
    fresh->reset();
    state.ResumeTiming();
  }
  state.counters["create_ms"] = create_ms /
                                static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_FirstCompositeInAStyle)
    ->ArgNames({"style", "cover"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A frame fully covered (the failsafe, or the whole-frame scope): ingest + composite at 1080p,
// style blur, half-size preview.
void BM_FullCover(benchmark::State& state) {
  CompositeParams params;
  params.full = true;
  compositor().set_want_preview(true);
  compositor().set_preview_full(false);
  run_frame_road(state, test_frame(1920, 1080), params);
}
BENCHMARK(BM_FullCover)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's road at 1080p (blur, arg regions, half-size preview): each frame's composite
// runs on the GPU while the next frame is ingested, and is read back once the GPU is done, so
// two frames are in flight. Compare with BM_IngestComposite/w:1920/h:1080/style:0/preview:1,
// which waits for each frame before the next.
void BM_FrameRoadInFlight(benchmark::State& state) {
  CompositeParams params;
  params.rects = spread_regions(static_cast<int>(state.range(0)));
  compositor().set_want_preview(true);
  compositor().set_preview_full(false);
  const FramePtr frame = test_frame(1920, 1080);
  auto first = compositor().ingest(frame, 1920, 1080, std::nullopt);
  if (!first) {
    state.SkipWithError(first.error().message().c_str());
    return;
  }
  (void)compositor().composite(*first->frame, params);  // builds the pipelines
  IngestedFramePtr ingested = first->frame;
  const FrameCounters counters(state);
  for (auto _ : state) {
    if (auto begun = compositor().begin_composite(*ingested, params); !begun) {
      state.SkipWithError(begun.error().message().c_str());
      break;
    }
    auto next = compositor().ingest(frame, 1920, 1080, std::nullopt);
    (void)compositor().composite_done().recv();
    auto out = compositor().end_composite();
    if (!next || !out) {
      state.SkipWithError("ingest or composite failed");
      break;
    }
    ingested = next->frame;
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FrameRoadInFlight)->ArgName("regions")->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of the road alone: ingest (waiting for it through an 8 x 8 detector input)
// and composite of an already ingested frame (style 0, half-size preview).
void BM_IngestOnly(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const FramePtr frame = test_frame(w, h);
  (void)compositor();  // built before timing starts
  const FrameCounters counters(state);
  for (auto _ : state) {
    auto ingested = compositor().ingest(frame, w, h, std::pair{8U, 8U});
    if (!ingested) {
      state.SkipWithError(ingested.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(ingested);
  }
}
BENCHMARK(BM_IngestOnly)->ArgNames({"w", "h"})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompositeOnly(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  auto ingested = compositor().ingest(test_frame(w, h), w, h, std::nullopt);
  CompositeParams params;
  params.rects = spread_regions(static_cast<int>(state.range(2)));
  compositor().set_want_preview(true);
  (void)compositor();  // built before timing starts
  const FrameCounters counters(state);
  for (auto _ : state) {
    auto out = compositor().composite(*ingested->frame, params);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_CompositeOnly)
    ->ArgNames({"w", "h", "regions"})
    ->Args({1920, 1080, 8})
    ->Args({1920, 1080, 64})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

IngestedFramePtr ingested_1080p() {
  static IngestedFramePtr frame = [] {
    auto r = compositor().ingest(test_frame(1920, 1080), 1920, 1080, std::nullopt);
    return r ? r->frame : nullptr;
  }();
  return frame;
}

template <class Run>
void run_kernel(benchmark::State& state, Run run) {
  GpuKernels kernels(compositor().kernels());
  const IngestedFramePtr frame = ingested_1080p();
  (void)compositor();  // built before timing starts
  const FrameCounters counters(state);
  for (auto _ : state) {
    auto out = run(kernels, *frame);
    if (!out) {
      state.SkipWithError(out.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
}

void BM_ClassifyKernel(benchmark::State& state) {
  const std::vector<CropRect> crops(static_cast<std::size_t>(state.range(0)), CropRect{300, 200, 500});
  run_kernel(state, [&](GpuKernels& k, const IngestedFrame& f) { return run_classify_kernel(k, f, crops, 224); });
}
BENCHMARK(BM_ClassifyKernel)->ArgName("crops")->Arg(1)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TextKernel(benchmark::State& state) {
  run_kernel(state, [](GpuKernels& k, const IngestedFrame& f) { return run_text_kernel(k, f, 960, 544, 0.5F); });
}
BENCHMARK(BM_TextKernel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LinesKernel(benchmark::State& state) {
  std::vector<LineRect> lines;
  std::vector<std::uint32_t> widths;
  for (int i = 0; i < state.range(0); ++i) {
    lines.push_back({100.0F + i, 20.0F * i, 400, 24});
    widths.push_back(800);
  }
  run_kernel(state, [&](GpuKernels& k, const IngestedFrame& f) { return run_lines_kernel(k, f, lines, widths, 800); });
}
BENCHMARK(BM_LinesKernel)->ArgName("lines")->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SigKernel(benchmark::State& state) {
  std::vector<LineRect> lines;
  for (int i = 0; i < state.range(0); ++i) lines.push_back({100.0F + i, 20.0F * i, 400, 24});
  run_kernel(state, [&](GpuKernels& k, const IngestedFrame& f) { return run_sig_kernel(k, f, lines); });
}
BENCHMARK(BM_SigKernel)->ArgName("lines")->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
