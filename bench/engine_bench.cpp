// The engine's per-reply and per-request work outside the GPU: the scene check's handling of a
// batch of scores over a 1080p plan, the insights report over a full history, and fitting a
// censor picture far longer than it is wide.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "censor_image.hpp"
#include "scene_check.hpp"
#include "veilcaster/engine/insights_report.hpp"

namespace {

using namespace std::chrono_literals;
using namespace veilcaster;

void BM_SceneScoresOn1080pPlan(benchmark::State& state) {
  core::ManualClock clock;
  engine::SceneState scene;
  scene.ready = true;
  (void)engine::plan_scene_crops(scene, 1920, 1080, 0, 0, 1920, 1080, clock);
  const engine::CensorRegion detections[] = {{0.1F, 0.1F, 0.2F, 0.3F}, {0.6F, 0.5F, 0.2F, 0.2F}};
  std::size_t batch = 0;
  for (auto _ : state) {
    engine::SceneScores scores{std::vector<float>(25, 0.9F), 5ms, batch};
    benchmark::DoNotOptimize(engine::apply_scene_result(scene, std::move(scores), detections, 600ms, clock));
    batch = (batch + 1) % scene.batches.size();
    clock.advance(10ms);
  }
}
BENCHMARK(BM_SceneScoresOn1080pPlan);

void BM_InsightsReportOfFullHistory(benchmark::State& state) {
  engine::SharedState shared;
  for (std::uint64_t i = 0; i < engine::kInsightsKept; ++i) {
    engine::InsightsSample sample;
    sample.uptime_s = i;
    sample.output_fps = static_cast<float>(i % 61);
    sample.latency_ms = static_cast<float>((i * 37) % 200);
    sample.ram_mb = 400.0F + static_cast<float>(i);
    shared.push_insights(sample);
  }
  const core::Settings settings;
  for (auto _ : state) benchmark::DoNotOptimize(engine::build_insights_report(shared, settings, "bench"));
}
BENCHMARK(BM_InsightsReportOfFullHistory);

// A 2 × 2,464,464 grey picture (4.9 MB of pixels) fitted into 1 × 1024.
void BM_CensorImageOfAVeryTallPicture(benchmark::State& state) {
  const auto file = std::filesystem::temp_directory_path() / ("bench-tall-" + std::to_string(::getpid()) + ".pgm");
  {
    constexpr std::size_t kWidth = 2, kHeight = 2'464'464;
    std::ofstream out(file, std::ios::binary);
    out << "P5 " << kWidth << " " << kHeight << " 255\n" << std::string(kWidth * kHeight, '\x80');
  }
  for (auto _ : state) benchmark::DoNotOptimize(engine::load_censor_image(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_CensorImageOfAVeryTallPicture)->Unit(benchmark::kMillisecond);

}  // namespace
