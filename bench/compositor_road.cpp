// The compositor's 1080p frame road as one plain program, so that the same code can be timed
// natively and as Windows code under Wine (the Windows build has no Google Benchmark): the work
// of bench_compositor's BM_IngestComposite/w:1920/h:1080/style:0/preview:1 (ingest, eight blurred
// regions, half-size preview, each frame waited for). Prints one line:
//   frames=<n> wall_ms=<per frame> cpu_ms=<process CPU per frame>
// Usage: compositor_road [frames]   (default 200, after 10 untimed frames)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "veilcaster/media/gpu/compositor.hpp"

namespace {

using namespace veilcaster::media;
using namespace veilcaster::media::gpu;

// CPU time of the whole process, the device's worker threads included.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

FramePtr test_frame(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761U) >> 13);
  return *Frame::rgba(w, h, std::move(bytes));
}

bool one_frame(Compositor& compositor, const FramePtr& frame, const CompositeParams& params) {
  auto ingested = compositor.ingest(frame, frame->width(), frame->height(), std::nullopt);
  if (!ingested) {
    std::fprintf(stderr, "ingest: %s\n", ingested.error().full().c_str());
    return false;
  }
  auto out = compositor.composite(*ingested->frame, params);
  if (!out) {
    std::fprintf(stderr, "composite: %s\n", out.error().full().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  auto created = Compositor::create();
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().full().c_str());
    return 1;
  }
  Compositor& compositor = **created;
  compositor.set_want_preview(true);
  compositor.set_preview_full(false);
  CompositeParams params;
  for (int i = 0; i < 8; ++i) params.rects.push_back({0.05F + 0.11F * i, 0.1F + 0.08F * (i % 4), 0.09F, 0.16F});
  params.style = 0;
  params.color = {30, 30, 30};
  const FramePtr frame = test_frame(1920, 1080);
  for (int i = 0; i < 10; ++i)
    if (!one_frame(compositor, frame, params)) return 1;

  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = process_cpu_ms();
  for (int i = 0; i < frames; ++i)
    if (!one_frame(compositor, frame, params)) return 1;
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double cpu = process_cpu_ms() - cpu_start;
  std::printf("frames=%d wall_ms=%.2f cpu_ms=%.2f\n", frames, wall / frames, cpu / frames);
  return 0;
}
