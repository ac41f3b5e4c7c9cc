#include <benchmark/benchmark.h>

#include <chrono>

#include "veilcaster/media/pattern.hpp"

namespace {

using veilcaster::media::Frame;
using veilcaster::media::PatternPainter;

// One pattern frame as the pattern thread builds it: the picture drawn over the buffer of a
// frame already released, plus its shared Frame. The
// budget is a small share of one core at 60 fps, so well under 16.7 ms per frame at 2160p.
void BM_PatternFrame(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const PatternPainter painter(width, height);
  const auto buffers = veilcaster::media::BufferPool::create();
  std::chrono::nanoseconds elapsed{0};
  for (auto _ : state) {
    std::vector<std::uint8_t> pixels = buffers->take(std::size_t{width} * height * 4);
    painter.draw_into(elapsed, pixels);
    auto frame = Frame::rgba(width, height, std::move(pixels), buffers);
    benchmark::DoNotOptimize(frame);
    elapsed += std::chrono::nanoseconds(16'666'668);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * std::int64_t{width} * height * 4);
}
BENCHMARK(BM_PatternFrame)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace
