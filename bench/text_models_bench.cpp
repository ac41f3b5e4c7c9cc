// The text guard's models and spotting, on the CPU (VEILCASTER_CPU is set for the whole run).
// The real models are found like in the program: VEILCASTER_MODELS, else the repository's models/.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "text_frames.hpp"
#include "veilcaster/detect/term.hpp"
#include "veilcaster/detect/text_boxes.hpp"
#include "veilcaster/detect/text_detector.hpp"
#include "veilcaster/detect/text_recognizer.hpp"

namespace {

using namespace veilcaster::detect;
using veilcaster::bench::banded_frame;

void use_cpu() { ::setenv("VEILCASTER_CPU", "1", 1); }

void BM_TextDetectorRun(benchmark::State& state) {
  use_cpu();
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  auto detector = TextDetector::load(width, height);
  if (!detector) {
    state.SkipWithError(detector.error().full().c_str());
    return;
  }
  const auto tensor = image_to_tensor(banded_frame(width, height), width, height);
  for (auto _ : state) {
    auto map = detector->run(tensor);
    benchmark::DoNotOptimize(map);
  }
}
BENCHMARK(BM_TextDetectorRun)->Args({960, 544})->Args({1280, 736})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImageToTensor(benchmark::State& state) {
  const auto pixels = banded_frame(1280, 736);
  for (auto _ : state) benchmark::DoNotOptimize(image_to_tensor(pixels, 1280, 736));
}
BENCHMARK(BM_ImageToTensor)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ExtractTextBoxes(benchmark::State& state) {
  // Blocks of text-like probability on a 1280 x 736 map.
  std::vector<float> map(1280 * 736, 0.05F);
  for (std::size_t y = 0; y < 736; ++y) {
    for (std::size_t x = 0; x < 1280; ++x) {
      if (y % 40 < 14 && x % 200 < 150) map[y * 1280 + x] = 0.8F;
    }
  }
  for (auto _ : state) benchmark::DoNotOptimize(extract_text_boxes(map, 1280, 736, 0.2F, 0.4F));
}
BENCHMARK(BM_ExtractTextBoxes)->Unit(benchmark::kMicrosecond);

void BM_RecognizeBatchOfSix(benchmark::State& state) {
  use_cpu();
  const auto width = static_cast<std::uint32_t>(state.range(0));
  auto recognizer = TextRecognizer::load(6, width);
  if (!recognizer) {
    state.SkipWithError(recognizer.error().full().c_str());
    return;
  }
  const std::vector<float> lines(6 * 3 * line_height * width, 0.25F);
  for (auto _ : state) {
    auto read = recognizer->recognize(lines);
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_RecognizeBatchOfSix)->Arg(320)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();

// A line as the recogniser would give it for `text`: per character a step with the character's
// class at 0.9, then a step of blank; the rest of each step spread over a few other classes.
std::vector<float> line_reading(const Vocabulary& vocabulary, const std::string& text) {
  const std::size_t classes = vocabulary.class_count();
  std::vector<float> line;
  for (const char c : text) {
    const auto& reading = vocabulary.classes_of(fold_char(static_cast<char32_t>(c)));
    std::vector<float> step(classes, 0.0F);
    step[reading.empty() ? 0 : reading.front()] = 0.9F;
    for (std::size_t k = 1; k <= 4; ++k) step[(k * 977) % classes] += 0.025F;
    line.insert(line.end(), step.begin(), step.end());
    std::vector<float> gap(classes, 0.0F);
    gap[0] = 1.0F;
    line.insert(line.end(), gap.begin(), gap.end());
  }
  return line;
}

void BM_SpotFiftyTerms(benchmark::State& state) {
  const auto vocabulary = Vocabulary::from_dictionary(recognizer_dictionary());
  const std::string text = "Contact anna.schmidt@example.com or call 0171 2345678 after lunch please thanks";
  const auto line = line_reading(vocabulary, text);  // 160 time steps, as for a 1280 pixel line
  const std::vector<std::string> names{"Kerstin", "Wagner",  "Mustermann", "streamer", "password",
                                       "Schmidt", "Leipzig", "desktop-42", "lunch",    "example"};
  std::vector<Term> terms;
  for (std::size_t i = 0; i < 50; ++i) {
    if (auto term = Term::compile(names[i % names.size()] + std::to_string(i / names.size()), vocabulary)) {
      terms.push_back(std::move(*term));
    }
  }
  for (auto _ : state) {
    for (const auto& term : terms) {
      benchmark::DoNotOptimize(term.score(line, vocabulary.class_count(), vocabulary.space_index));
    }
  }
  state.counters["terms"] = static_cast<double>(terms.size());
}
BENCHMARK(BM_SpotFiftyTerms)->Unit(benchmark::kMicrosecond);

}  // namespace
