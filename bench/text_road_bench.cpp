// The text censor's whole road on realistic 1920 x 1080 screens of about 25 lines: the text
// thread finds the lines (at the default model size's detection input), the text-read thread
// reads them and searches them for the watched terms, e-mail addresses and phone numbers, as
// the engine drives them. The real models on the CPU through the program's own session
// settings; run under `taskset` to see a given number of cores. Counters: the time to the
// regions of a new screen (`regions_ms`), the models' own share of it (`model_share`), the
// process's CPU for it (`cpu_ms`), the time until its lines were found (`detect_ms`), and the
// time for a screen that was read just before (`again_ms`).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <time.h>

#include "changing_picture_capture.hpp"
#include "resident_memory.hpp"
#include "drawn_screen_settings.hpp"
#include "text/line_cutting.hpp"
#include "text/text_censor.hpp"
#include "text/text_messages.hpp"
#include "text/text_thread.hpp"
#include "text_screens.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/engine/engine_deps.hpp"
#include "veilcaster/engine/engine_handle.hpp"
#include "veilcaster/media/gpu/compositor.hpp"

namespace {

using namespace veilcaster;
using namespace veilcaster::engine;

// The detection input of a 1080p screen at the default model size, as the engine sizes it.
DetectionSize default_detection() { return text_detection_size(1920, 1080, text_size_limit(core::Settings{}.model)); }

struct Road {
  std::unique_ptr<media::gpu::Compositor> compositor;
  core::Sender<TextJob> jobs;
  core::Sender<ReadJob> reads;
  core::Receiver<TextReply> replies;
};

std::optional<Road> start_road(benchmark::State& state) {
  auto compositor = media::gpu::Compositor::create();
  if (!compositor) {
    state.SkipWithError(compositor.error().full().c_str());
    return std::nullopt;
  }
  auto [job_tx, jobs] = core::unbounded<TextJob>();
  auto [read_tx, read_jobs] = core::unbounded<ReadJob>();
  auto [reply_tx, reply_rx] = core::unbounded<TextReply>();
  std::thread([replies = std::move(reply_tx), read_jobs = std::move(read_jobs), jobs = std::move(jobs),
               own = (*compositor)->kernels(), reader = (*compositor)->kernels()]() mutable {
    const DetectionSize size = default_detection();
    text_thread(std::move(replies), std::move(read_jobs), std::move(jobs), std::move(own), std::move(reader),
                size.width, size.height, core::WorkerGroup{});
  }).detach();
  auto terms = detect::testing::screen_terms();
  (void)read_tx.send(SetTerms{terms, true, true});
  auto ready = reply_rx.recv();
  if (!ready || !std::holds_alternative<TextReady>(*ready) || std::get<TextReady>(*ready).error) {
    state.SkipWithError("the text models did not load");
    return std::nullopt;
  }
  return Road{std::move(*compositor), std::move(job_tx), std::move(read_tx), std::move(reply_rx)};
}

IngestedFramePtr screen_frame(media::gpu::Compositor& compositor, int variant) {
  const auto screen = detect::testing::draw_screen(variant);
  std::vector<std::uint8_t> bytes(screen.image.constBits(), screen.image.constBits() + screen.image.sizeInBytes());
  auto ingested = compositor.ingest(media::Frame::rgba(1920, 1080, std::move(bytes)).value(), 1920, 1080, std::nullopt);
  return ingested ? ingested->frame : nullptr;
}

// The process's CPU time so far (all threads, lavapipe's included), in milliseconds: on a busy
// machine the wall time says more about the other processes than about this one.
double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Timing {
  double total_ms = 0, model_ms = 0, cpu_ms = 0, detect_ms = 0;
  std::size_t lines = 0, newly_read = 0;
};

// One frame from the detection job to the read reply, as the engine hands it on.
std::optional<Timing> check(Road& road, const IngestedFramePtr& frame, std::uint64_t id) {
  const auto t0 = core::SteadyClock::now();
  const double cpu0 = process_cpu_ms();
  const DetectionSize size = default_detection();
  (void)road.jobs.send(DetectText{frame, id, size.width, size.height, 1920, 1080, size.scale});
  Timing timing;
  while (auto reply = road.replies.recv()) {
    if (auto* detected = std::get_if<TextDetected>(&*reply)) {
      timing.model_ms += core::to_milliseconds(detected->inference_time);
      timing.detect_ms = core::to_milliseconds(core::saturating_elapsed(t0, core::SteadyClock::now()));
      timing.lines = detected->lines.size();
      if (detected->lines.empty()) break;
      (void)road.reads.send(ReadLines{std::move(detected->lines), frame, id, 1.5F / size.scale + 0.5F});
    } else if (auto* read = std::get_if<TextRead>(&*reply)) {
      timing.model_ms += core::to_milliseconds(read->read_time);
      timing.newly_read = read->newly_read;
      break;
    } else if (std::holds_alternative<TextFailed>(*reply)) {
      return std::nullopt;
    }
  }
  timing.total_ms = core::to_milliseconds(core::saturating_elapsed(t0, core::SteadyClock::now()));
  timing.cpu_ms = process_cpu_ms() - cpu0;
  return timing;
}

void BM_NewScreenToRegions(benchmark::State& state) {
  auto road = start_road(state);
  if (!road) return;
  std::vector<IngestedFramePtr> screens;
  for (int variant = 0; variant < 4; ++variant) screens.push_back(screen_frame(*road->compositor, variant));
  std::uint64_t id = 0;
  double total = 0, model = 0, again = 0, lines = 0, cpu = 0, detect = 0;
  for (auto _ : state) {
    (void)road->reads.send(ClearCache{});  // every screen is new to the reader
    const auto first = check(*road, screens[id % screens.size()], id + 1);
    const auto second = check(*road, screens[id % screens.size()], id + 2);
    id += 2;
    if (!first || !second) {
      state.SkipWithError("a check failed");
      return;
    }
    state.SetIterationTime(first->total_ms / 1000.0);
    total += first->total_ms;
    model += first->model_ms;
    again += second->total_ms;
    lines += static_cast<double>(first->lines);
    cpu += first->cpu_ms;
    detect += first->detect_ms;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["regions_ms"] = total / n;
  state.counters["model_share"] = total > 0 ? model / total : 0;
  state.counters["again_ms"] = again / n;
  state.counters["lines"] = lines / n;
  state.counters["cpu_ms"] = cpu / n;
  state.counters["detect_ms"] = detect / n;
}
BENCHMARK(BM_NewScreenToRegions)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same as the user meets it: the engine with its default settings (the body-part check off,
// as no body-part model ships here), a monitor source that shows one still screen after the
// other, and the time from a new screen's frame until every sensitive string on it lies under a
// published region (`covered_ms`; `again_ms` for a screen shown before).
namespace engine_road {

media::FramePtr screen_picture(const detect::testing::Screen& screen) {
  std::vector<std::uint8_t> bytes(screen.image.constBits(), screen.image.constBits() + screen.image.sizeInBytes());
  return media::Frame::rgba(1920, 1080, std::move(bytes)).value();
}

bool all_covered(const detect::testing::Screen& screen, const std::vector<CensorRegion>& regions) {
  for (const auto& s : screen.sensitive) {
    const float x = static_cast<float>(s.ink.center().x()) / 1920.0F,
                y = static_cast<float>(s.ink.center().y()) / 1080.0F;
    const bool inside = std::any_of(regions.begin(), regions.end(), [&](const CensorRegion& r) {
      return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
    });
    if (!inside) return false;
  }
  return true;
}

void BM_EngineNewScreenCovered(benchmark::State& state) {
  std::vector<detect::testing::Screen> screens;
  std::vector<media::FramePtr> pictures;
  for (int variant = 0; variant < 4; ++variant) {
    screens.push_back(detect::testing::draw_screen(variant * 5 + 1));
    pictures.push_back(screen_picture(screens.back()));
  }
  auto shown = std::make_shared<testing::ShownPicture>(pictures[0]);
  EngineDeps deps = default_engine_deps();
  deps.start_capture = testing::changing_picture_capture(shown);
  auto settings = testing::drawn_screen_settings();
  auto handle = EngineHandle::start(settings, [] {}, deps);
  handle.shared().preview_wanted.store(true);
  const auto wait_covered = [&](std::size_t index, core::Duration limit) -> std::optional<double> {
    const auto start = core::SteadyClock::now();
    while (core::SteadyClock::now() - start < limit) {
      if (all_covered(screens[index], handle.shared().regions.copy()))
        return core::to_milliseconds(core::SteadyClock::now() - start);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  };
  if (!wait_covered(0, std::chrono::seconds(60))) {
    const auto regions = handle.shared().regions.copy();
    std::string missed;
    for (const auto& s : screens[0].sensitive)
      if (!all_covered({QImage(), {s}, 0}, regions)) missed += " '" + s.text + "'";
    state.SkipWithError(
        ("the first screen was never covered:" + missed + " of " + std::to_string(regions.size()) + " regions")
            .c_str());
    return;
  }
  std::size_t index = 0;
  double total = 0, again = 0;
  for (auto _ : state) {
    index = (index + 1) % screens.size();
    const bool repeat = index == 0;  // the first screen comes back after the others
    shown->show(pictures[index]);
    const auto took = wait_covered(index, std::chrono::seconds(120));
    if (!took) {
      state.SkipWithError("a screen was never covered");
      return;
    }
    state.SetIterationTime(*took / 1000.0);
    (repeat ? again : total) += *took;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["covered_ms"] = total / (n - std::floor(n / 4));
  state.counters["again_ms"] = again / std::max(1.0, std::floor(n / 4));
  state.counters["ai_ms"] = handle.shared().stats.copy().text_ms;
}
BENCHMARK(BM_EngineNewScreenCovered)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

using bench::resident_mb;

// The engine reading changing screens while the output resolution goes from 1080p to 720p and
// back every 8 s (the lines of every screen are new at their new size and read anew), from the
// moment the text models are loaded. Resident memory is sampled twice a second: `early_mb` is
// the median over changes 3 to 6, `late_mb` over the last four, `growth` the second over the
// first (medians, as the long run takes them: a sample can fall into a model reload). A process
// that keeps memory for what it has seen grows here; one that holds what it needs from the
// start stays flat.
void BM_EngineMemoryUnderResolutionChanges(benchmark::State& state) {
  std::vector<media::FramePtr> pictures;
  for (int variant = 0; variant < 8; ++variant)
    pictures.push_back(screen_picture(detect::testing::draw_screen(variant * 3 + 2)));
  auto shown = std::make_shared<testing::ShownPicture>(pictures[0]);
  EngineDeps deps = default_engine_deps();
  deps.start_capture = testing::changing_picture_capture(shown);
  auto settings = testing::drawn_screen_settings();
  settings.scan_before_show = false;
  auto handle = EngineHandle::start(settings, [] {}, deps);
  const auto loading = core::SteadyClock::now();
  while (!handle.shared().status.copy().text_ready) {
    if (core::SteadyClock::now() - loading > std::chrono::minutes(3)) {
      state.SkipWithError("the text models did not load");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto changes = static_cast<int>(state.range(0));
  std::vector<double> early, late, early_heap, late_heap;
  const auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
  };
  for (auto _ : state) {
    std::size_t shown_index = 0;
    for (int change = 1; change <= changes; ++change) {
      settings.resolution = change % 2 == 1 ? core::Resolution::P720 : core::Resolution::P1080;
      handle.apply_settings(settings);
      for (int step = 0; step < 16; ++step) {  // a new screen every 2 s, a sample every 0.5 s
        if (step % 4 == 0) shown->show(pictures[++shown_index % pictures.size()]);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (change >= 3 && change <= 6) {
          early.push_back(resident_mb());
          early_heap.push_back(bench::heap_in_use_mb());
        }
        if (change > changes - 4) {
          late.push_back(resident_mb());
          late_heap.push_back(bench::heap_in_use_mb());
        }
      }
    }
  }
  state.counters["early_mb"] = median(early);
  state.counters["late_mb"] = median(late);
  state.counters["growth"] = median(early) > 0 ? median(late) / median(early) : 0;
  // The same in the heaps' live allocations: a leak grows here too, memory kept after a free not.
  state.counters["early_heap_mb"] = median(early_heap);
  state.counters["late_heap_mb"] = median(late_heap);
  state.counters["text_lines"] = static_cast<double>(handle.shared().stats.copy().text_lines);
}
BENCHMARK(BM_EngineMemoryUnderResolutionChanges)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace engine_road
}  // namespace
