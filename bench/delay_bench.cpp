// The stream delay's per-frame work: a worker encoding one NV12 frame into three JPEG planes,
// decoding them back, and what the engine thread spends per delayed frame at 60 fps while the
// workers decode ahead. The byte counter tells how long 3 GiB lasts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "delay/plane_jpeg.hpp"
#include "delay/stream_delay.hpp"

namespace {

using veilcaster::engine::DelayJob;
using namespace std::chrono_literals;

// A picture with smooth areas, edges and some noise, as a desktop or game frame has.
DelayJob frame_job(std::uint32_t width, std::uint32_t height) {
  DelayJob job;
  job.width = width;
  job.height = height;
  job.data.resize(std::size_t{width} * height * 3 / 2);
  std::mt19937 random(7);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool panel = (x / 240 + y / 135) % 3 == 0;
      job.data[std::size_t{y} * width + x] = static_cast<std::uint8_t>((panel ? 200 : (x + y) / 16 % 256) +
                                                                       random() % 8);
    }
  for (std::size_t i = std::size_t{width} * height; i < job.data.size(); i += 2) {
    job.data[i] = static_cast<std::uint8_t>(100 + random() % 16);
    job.data[i + 1] = static_cast<std::uint8_t>(150 + random() % 16);
  }
  return job;
}

std::pair<std::uint32_t, std::uint32_t> size_of(const benchmark::State& state) {
  return state.range(0) == 2160 ? std::pair{3840u, 2160u} : std::pair{1920u, 1080u};
}

void BM_EncodeFrame(benchmark::State& state) {
  const auto [w, h] = size_of(state);
  const DelayJob job = frame_job(w, h);
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    auto planes = veilcaster::engine::encode_delay_job(job);
    if (!planes) state.SkipWithError(planes.error().full().c_str());
    bytes = planes->bytes();
    benchmark::DoNotOptimize(planes);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeFrame)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

void BM_DecodeFrame(benchmark::State& state) {
  const auto [w, h] = size_of(state);
  const auto planes = veilcaster::engine::encode_delay_job(frame_job(w, h)).value();
  const std::size_t chroma = std::size_t{w / 2} * (h / 2);
  for (auto _ : state) {
    auto y = veilcaster::engine::decode_delayed_plane(planes.y, std::size_t{w} * h);
    auto u = veilcaster::engine::decode_delayed_plane(planes.u, chroma);
    auto v = veilcaster::engine::decode_delayed_plane(planes.v, chroma);
    if (!y || !u || !v) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(y);
    benchmark::DoNotOptimize(u);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_DecodeFrame)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond);

// One delayed frame per 60 fps interval: the engine thread queues the new frame and publishes
// the one that is due (one second old). Timed is the engine thread's own work (CPU time); the
// rest of each interval is left to the four workers, which encode and decode ahead meanwhile.
void BM_DelayedOutput60(benchmark::State& state) {
  const auto [w, h] = size_of(state);
  DelayJob job = frame_job(w, h);
  const auto frame = veilcaster::media::Frame::nv12(w, h, std::move(job.data)).value();
  veilcaster::core::ManualClock clock;
  veilcaster::engine::StreamDelay delay(clock, 4);
  constexpr veilcaster::core::Duration interval = 16'666'667ns;
  for (int i = 0; i < 60; ++i) {
    delay.queue(*frame);
    clock.advance(interval);
  }
  const auto filled_by = std::chrono::steady_clock::now() + 60s;
  while (delay.ring()->stored() < 60 && std::chrono::steady_clock::now() < filled_by) std::this_thread::sleep_for(1ms);
  std::uint64_t published = 0;
  const veilcaster::engine::StreamDelay::OutputParams params{1s, interval, w, h, false};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    delay.queue(*frame);
    clock.advance(interval);
    delay.output(params, [&](const veilcaster::media::FramePtr&) { ++published; });
    state.PauseTiming();
    std::this_thread::sleep_until(start + interval);
    state.ResumeTiming();
  }
  state.counters["published_per_frame"] = static_cast<double>(published) /
                                          static_cast<double>(
                                              std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_DelayedOutput60)->Arg(1080)->Arg(2160)->Unit(benchmark::kMillisecond)->Iterations(240);

}  // namespace
