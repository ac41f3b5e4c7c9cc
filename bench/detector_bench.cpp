// The body-part detector: decoding a model output of realistic size, and a whole session run of
// the synthetic marker model at the Accurate input size.
#include <benchmark/benchmark.h>

#include <random>

#include "veilcaster/detect/detector.hpp"
#include "veilcaster/detect/detector_output.hpp"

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

}  // namespace
