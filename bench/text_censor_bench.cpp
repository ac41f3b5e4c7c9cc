// The text censor's reading step: the fingerprint, the scroll estimate and line matching, and
// a whole read of a scrolled frame whose lines are all known (the steady state of scrolling
// text: one placement pass and one fingerprint pass on the GPU, no recognition).
// Runs on the CPU device (lavapipe) and the real recognisers (VEILCASTER_MODELS or models/).

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "text/line_cutting.hpp"
#include "text/text_reader.hpp"
#include "veilcaster/media/gpu/compositor.hpp"

namespace {

using namespace veilcaster;
using namespace veilcaster::engine;

std::vector<TextLine> column(float first_y, int count) {
  std::vector<TextLine> lines;
  for (int i = 0; i < count; ++i)
    lines.push_back(text_line(40.0F + static_cast<float>(i % 3), first_y + 22.0F * static_cast<float>(i), 600, 18));
  return lines;
}

void BM_LineFingerprint(benchmark::State& state) {
  const std::vector<float> sig(256, 0.4F);
  const TextLine line = text_line(10, 20, 600, 18);
  for (auto _ : state) benchmark::DoNotOptimize(line_fingerprint(line, sig));
}
BENCHMARK(BM_LineFingerprint);

void BM_ScrollEstimateAndMatch(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto previous = column(10, count);
  const auto lines = column(10 - 37, count);
  for (auto _ : state) {
    const auto shift = estimate_shift(vote_shifts(previous, lines, 2.0F), 2);
    benchmark::DoNotOptimize(match_text_lines(previous, lines, shift.value_or(0), 2.0F, 1080));
  }
}
BENCHMARK(BM_ScrollEstimateAndMatch)->Arg(10)->Arg(40);

// A 1920 x 1080 frame of text-like stripes, and the same frame scrolled up by 37 pixels.
media::FramePtr striped_frame(int scroll) {
  constexpr std::uint32_t w = 1920, h = 1080;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 235);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t row = y + static_cast<std::uint32_t>(scroll);
    if (row % 22 >= 16) continue;
    for (std::uint32_t x = 40; x < 640; ++x) {
      const std::size_t at = (std::size_t{y} * w + x) * 4;
      const auto v = static_cast<std::uint8_t>(((x * 7 + row * 3) / 5) % 2 ? 30 : 220);
      rgba[at] = rgba[at + 1] = rgba[at + 2] = v;
    }
  }
  return media::Frame::rgba(w, h, std::move(rgba)).value();
}

void BM_ReadScrolledKnownLines(benchmark::State& state) {
  ::setenv("VEILCASTER_CPU", "1", 1);
  auto compositor = media::gpu::Compositor::create();
  if (!compositor) {
    state.SkipWithError(compositor.error().full().c_str());
    return;
  }
  std::vector<detect::TextRecognizer> recognizers;
  for (const auto& kind : kRecognizerClasses) {
    auto loaded = detect::TextRecognizer::load(kind.batch_size, kind.line_width);
    if (!loaded) {
      state.SkipWithError(loaded.error().full().c_str());
      return;
    }
    recognizers.push_back(std::move(*loaded));
  }
  auto vocabulary = recognizers.front().vocabulary();
  ReaderState reader{{},         {}, std::move(recognizers), {}, false, false, {}, (*compositor)->kernels(), {},
                     vocabulary, {}};

  const int count = static_cast<int>(state.range(0));
  auto a = (*compositor)->ingest(striped_frame(0), 1920, 1080, std::nullopt);
  auto b = (*compositor)->ingest(striped_frame(37), 1920, 1080, std::nullopt);
  if (!a || !b) {
    state.SkipWithError("ingest");
    return;
  }
  const auto lines_a = column(110, count), lines_b = column(110 - 37, count);
  // Both frames read once, so every line of either is known.
  if (!read_text_lines(reader, *a->frame, lines_a, 2.0F) || !read_text_lines(reader, *b->frame, lines_b, 2.0F)) {
    state.SkipWithError("first read");
    return;
  }
  bool scrolled = false;
  for (auto _ : state) {
    scrolled = !scrolled;
    auto outcome = scrolled ? read_text_lines(reader, *a->frame, lines_a, 2.0F)
                            : read_text_lines(reader, *b->frame, lines_b, 2.0F);
    if (!outcome || outcome->newly_read != 0) {
      state.SkipWithError("a known line was read again");
      return;
    }
  }
}
BENCHMARK(BM_ReadScrolledKnownLines)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
