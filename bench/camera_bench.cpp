// The camera library's per-sample picture work: scaling a newly published frame to the stream's
// size, the same-size copy, and the black fill.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "veilcaster/camera/nv12.hpp"

namespace {

using veilcaster::camera::fill_black_nv12;
using veilcaster::camera::nv12_size;
using veilcaster::camera::scale_nv12_nearest;

void BM_ScaleNv12(benchmark::State& state) {
  const auto sw = static_cast<std::uint32_t>(state.range(0));
  const auto sh = static_cast<std::uint32_t>(state.range(1));
  const auto dw = static_cast<std::uint32_t>(state.range(2));
  const auto dh = static_cast<std::uint32_t>(state.range(3));
  std::vector<std::uint8_t> source(nv12_size(sw, sh));
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<std::uint8_t> destination(nv12_size(dw, dh));
  for (auto _ : state) {
    benchmark::DoNotOptimize(scale_nv12_nearest(source, sw, sh, destination, dw, dh));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * destination.size()));
}
BENCHMARK(BM_ScaleNv12)
    ->Args({1920, 1080, 1920, 1080})  // same size: one copy
    ->Args({1280, 720, 1920, 1080})
    ->Args({3840, 2160, 1920, 1080})
    ->Args({1920, 1080, 3840, 2160});

void BM_FillBlack1080p(benchmark::State& state) {
  std::vector<std::uint8_t> picture(nv12_size(1920, 1080));
  for (auto _ : state) {
    fill_black_nv12(picture, 1920, 1080);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture.size()));
}
BENCHMARK(BM_FillBlack1080p);

}  // namespace
