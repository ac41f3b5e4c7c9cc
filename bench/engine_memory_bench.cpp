// Resident memory of the engine on its 1080p60 test pattern with the body-part check, by what the
// check finds: the check off, a stand-in detector that finds nothing, and one that finds one box
// in every frame, so that every frame goes out with a censor region. Counters: resident memory
// 20 s after the start (`first_mb`) and 90 s later (`last_mb`), and the growth per second in
// between (`mb_per_s`). Run under `taskset`; LP_NUM_THREADS sets lavapipe's threads.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "resident_memory.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/detector_worker.hpp"
#include "veilcaster/engine/engine_deps.hpp"
#include "veilcaster/engine/engine_handle.hpp"

namespace {

using namespace veilcaster;

using bench::resident_mb;

// Finds one box, or none, in every picture, at once.
class StandInDetector final : public engine::LoadedDetector {
 public:
  explicit StandInDetector(bool finds) : finds_(finds) {}
  core::Result<Result> detect(std::vector<float>, float, const std::vector<std::uint8_t>&, const std::array<float, 4>&,
                              const detect::RunStop&) override {
    Result result;
    if (finds_) result.boxes.push_back(detect::DetectionBox{0.9F, 0.4F, 0.4F, 0.1F, 0.1F, 3});
    return result;
  }

 private:
  bool finds_;
};

// range(0): 0 the body-part check off, 1 a detector that finds nothing, 2 one that finds a box.
void BM_EngineMemoryByDetections(benchmark::State& state) {
  core::Settings settings;
  settings.source = core::SourceId{core::SourceId::TestPattern{}};
  settings.resolution = core::Resolution::P1080;
  settings.frame_rate = core::FrameRate::Fps60;
  settings.nudity_guard = state.range(0) != 0;
  settings.scene_guard = false;
  settings.virtual_camera = false;
  auto deps = engine::default_engine_deps();
  const bool finds = state.range(0) == 2;
  deps.detector_loader = [finds](std::uint8_t, std::uint32_t,
                                 std::uint32_t) -> core::Result<std::unique_ptr<engine::LoadedDetector>> {
    return std::make_unique<StandInDetector>(finds);
  };
  auto handle = engine::EngineHandle::start(settings, [] {}, deps);
  handle.shared().preview_wanted.store(true);  // as with the output window open
  double first = 0, last = 0;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::seconds(20));
    first = resident_mb();
    std::this_thread::sleep_for(std::chrono::seconds(90));
    last = resident_mb();
  }
  state.counters["first_mb"] = first;
  state.counters["last_mb"] = last;
  state.counters["mb_per_s"] = (last - first) / 90.0;
}
BENCHMARK(BM_EngineMemoryByDetections)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
