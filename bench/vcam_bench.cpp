// Publishing into and reading from the shared frame section, per frame size.

#include <benchmark/benchmark.h>

#include <vector>

#include "veilcaster/vcam/shared_frame.hpp"

namespace {

using namespace veilcaster::vcam;

// An initialised section and one grey frame of the benchmark's size (arguments width, height).
struct Setup {
  // The header is set up here, before a benchmark writes to or reads from the section. 0x80 in
  // every byte is mid luma and neutral chroma in NV12, hence grey.
  explicit Setup(const benchmark::State& state)
      : width(static_cast<std::uint32_t>(state.range(0))),
        height(static_cast<std::uint32_t>(state.range(1))),
        section(kSectionSize),
        frame(nv12_length(width, height), 0x80) {
    init_shared_header(section);
  }
  // These must stay declared before frame: members are initialised in declaration order, and
  // frame's length is computed from both.
  std::uint32_t width, height;
  std::vector<std::byte> section;
  std::vector<std::uint8_t> frame;
};

void BM_WriteSharedFrame(benchmark::State& state) {
  Setup s(state);
  const auto& frame = s.frame;
  for (auto _ : state) benchmark::DoNotOptimize(write_shared_frame(s.section, s.width, s.height, frame, 1));
  // Counts the frame's bytes, not the section's: a 1280 x 720 NV12 frame is 1280 * 720 * 3 / 2 =
  // 1382400 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_WriteSharedFrame)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160});

void BM_ReadLatestFrame(benchmark::State& state) {
  Setup s(state);
  const auto& frame = s.frame;
  // Published once before the loop, so each timed read meets the same frame and no write is
  // measured.
  write_shared_frame(s.section, s.width, s.height, frame, 1);
  std::vector<std::uint8_t> scratch;
  for (auto _ : state) benchmark::DoNotOptimize(read_latest_frame(s.section, scratch, 2));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}
BENCHMARK(BM_ReadLatestFrame)->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160});

}  // namespace
