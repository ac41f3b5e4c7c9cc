// Both cameras' per-sample picture work: scaling a newly published frame to the stream's size,
// the same-size copy, the black fill, and a whole PictureSource update (read from the section,
// then scaled) as the PipeWire camera and the camera library do it for every new frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "veilcaster/camera/nv12.hpp"
#include "veilcaster/camera/picture_source.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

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

// One new 1080p frame in the section per sample, served at the stream's size.
void BM_PictureSourceNewFrame(benchmark::State& state) {
  namespace vcam = veilcaster::vcam;
  const auto dw = static_cast<std::uint32_t>(state.range(0));
  const auto dh = static_cast<std::uint32_t>(state.range(1));
  std::vector<std::uint64_t> words(vcam::kSectionSize / 8);
  const auto section = std::as_writable_bytes(std::span(words));
  veilcaster::camera::PictureSource pictures(section, dw, dh);
  std::vector<std::uint8_t> frame(nv12_size(1920, 1080), 90);
  std::uint64_t now = 1'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    vcam::write_shared_frame(section, 1920, 1080, frame, ++now);
    state.ResumeTiming();
    benchmark::DoNotOptimize(pictures.update(now).data());
  }
}
BENCHMARK(BM_PictureSourceNewFrame)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace
