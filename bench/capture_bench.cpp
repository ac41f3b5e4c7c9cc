// Per-frame CPU work of the capture sources: camera pictures to RGBA (YUYV, NV12, MJPEG) and the
// repacking of padded display rows.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "veilcaster/media/camera_frame.hpp"
#include "veilcaster/media/screen_capture.hpp"

namespace {

using veilcaster::media::CameraFrame;
using veilcaster::media::CameraPixelFormat;

// The cast keeps the low eight bits, so byte 9 is 279 - 256 = 23; i / 1920 adds one more every
// 1920 bytes.
std::vector<std::uint8_t> busy_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 1920);
  return bytes;
}

// The size factor is doubled so that NV12's one and a half bytes per pixel stay an integer: 1280 *
// 720 * 3 / 2 gives 1382400 bytes.
void convert(benchmark::State& state, CameraPixelFormat format, std::size_t bytes_per_pixel_times_2) {
  const auto w = static_cast<std::uint32_t>(state.range(0));
  const auto h = static_cast<std::uint32_t>(state.range(1));
  const auto input = busy_bytes(std::size_t{w} * h * bytes_per_pixel_times_2 / 2);
  for (auto _ : state)
    benchmark::DoNotOptimize(veilcaster::media::convert_camera_frame(CameraFrame{w, h, format, input}));
  // Items are pixels, so rates compare across picture sizes.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * w * h);
}

void BM_ConvertYuyv(benchmark::State& state) { convert(state, CameraPixelFormat::Yuyv, 4); }
void BM_ConvertNv12(benchmark::State& state) { convert(state, CameraPixelFormat::Nv12, 3); }
BENCHMARK(BM_ConvertYuyv)->Args({1280, 720})->Args({1920, 1080});
BENCHMARK(BM_ConvertNv12)->Args({1280, 720})->Args({1920, 1080});

void BM_DecodeMjpeg(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  // i / 3 is the pixel index, so the three channels are equal and each row is a grey ramp: column
  // 640 of 1280 gives 640 * 255 / 1280 = 127.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>((i / 3 % w) * 255 / w);
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // A null buffer with size 0 lets TurboJPEG allocate the output, which is why tjFree releases it;
  // pitch 0 means rows without padding.
  tjCompress2(encoder, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_422, 85, 0);
  const std::vector<std::uint8_t> picture(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(encoder);
  for (auto _ : state) benchmark::DoNotOptimize(veilcaster::media::decode_mjpeg(picture));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * w * h);
}
BENCHMARK(BM_DecodeMjpeg)->Args({1280, 720})->Args({1920, 1080});

void BM_RepackRows(benchmark::State& state) {
  const std::uint32_t w = 1920, h = 1080;
  const std::size_t stride = std::size_t{w} * 4 + 256;
  const auto padded = busy_bytes(stride * h);
  for (auto _ : state) benchmark::DoNotOptimize(veilcaster::media::repack_rows(padded, w, h, stride));
  // Counts the 7680 picture bytes of each row, not the 256 bytes of padding that make the stride
  // 7936.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * w * h * 4);
}
BENCHMARK(BM_RepackRows);

}  // namespace
