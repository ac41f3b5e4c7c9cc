// The stream delay's per-frame work: a worker encoding one NV12 frame into three JPEG planes,
// and the engine thread decoding them back. The byte counter tells how long 3 GiB lasts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "delay/plane_jpeg.hpp"
#include "delay/stream_delay.hpp"

namespace {

using veilcaster::engine::DelayJob;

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
      job.data[std::size_t{y} * width + x] =
          static_cast<std::uint8_t>((panel ? 200 : (x + y) / 16 % 256) + random() % 8);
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

}  // namespace
