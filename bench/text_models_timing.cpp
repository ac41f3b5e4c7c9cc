// The real text models timed by a plain clock, so that the same work runs natively and as
// Windows code under Wine (bench/text_models_wine_vs_native.sh sets the two side by side; Google
// Benchmark is not built for Windows here). Prints one line per step: the median and the fastest
// of the timed runs in milliseconds. Runs on the CPU; the caller sets VEILCASTER_CPU.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "text_frames.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/detect/session.hpp"
#include "veilcaster/detect/text_boxes.hpp"
#include "veilcaster/detect/text_detector.hpp"
#include "veilcaster/detect/text_recognizer.hpp"

namespace {

using namespace veilcaster::detect;
using Clock = std::chrono::steady_clock;
using veilcaster::bench::banded_frame;

// Two untimed runs first (the runtime plans its buffers on the first), then `runs` timed ones.
bool time_step(const char* name, int runs, const std::function<bool()>& step) {
  for (int i = 0; i < 2; ++i) {
    if (!step()) return false;
  }
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (!step()) return false;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-24s median %8.2f ms  fastest %8.2f ms  (%d runs)\n", name, ms[ms.size() / 2], ms.front(), runs);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const unsigned processors = veilcaster::core::platform::processor_count();
  std::printf("processors %u, intra-op threads %d\n", processors, intra_op_threads(true, processors));

  const auto pixels = banded_frame(960, 544);
  if (!time_step("image_to_tensor 960x544", runs, [&] { return !image_to_tensor(pixels, 960, 544).empty(); })) return 1;

  auto detector = TextDetector::load(960, 544);
  if (!detector) {
    std::fprintf(stderr, "text detector: %s\n", detector.error().full().c_str());
    return 1;
  }
  const auto tensor = image_to_tensor(pixels, 960, 544);
  if (!time_step("detector 960x544", runs, [&] { return detector->run(tensor).has_value(); })) return 1;

  for (const std::uint32_t width : {320u, 1280u}) {
    auto recognizer = TextRecognizer::load(6, width);
    if (!recognizer) {
      std::fprintf(stderr, "line recogniser: %s\n", recognizer.error().full().c_str());
      return 1;
    }
    const std::vector<float> lines(6 * 3 * line_height * width, 0.25F);
    const std::string name = "recogniser 6x" + std::to_string(width);
    if (!time_step(name.c_str(), runs, [&] { return recognizer->recognize(lines).has_value(); })) return 1;
  }
  return 0;
}
