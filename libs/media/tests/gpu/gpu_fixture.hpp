#pragma once
// Shared pieces of the GPU tests: one compositor per test program, frame builders and the
// CPU reference of the colour conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "veilcaster/media/frame.hpp"
#include "veilcaster/media/gpu/compositor.hpp"

namespace veilcaster::media::gpu::testing {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
};

// The process's compositor on the machine's Vulkan device (lavapipe here).
inline Compositor& compositor() {
  static std::unique_ptr<Compositor> instance = [] {
    auto created = Compositor::create();
    if (!created) {
      ADD_FAILURE() << fmt::format("{:#}", created.error());
      std::abort();
    }
    return std::move(*created);
  }();
  return *instance;
}

// The value of a result the test cannot go on without. A missing one (a GPU read that timed out
// on a loaded machine) ends the test as a failure that names the error: gtest reports the
// exception, where the caller would otherwise index an empty value.
template <typename T>
T value_or_end_test(core::Result<T> result, const std::string& what) {
  if (!result) throw std::runtime_error(fmt::format("{} failed: {:#}", what, result.error()));
  return std::move(*result);
}

inline FramePtr rgba_frame(std::uint32_t w, std::uint32_t h, const std::function<Rgb(std::uint32_t, std::uint32_t)>& at,
                           PixelFormat format = PixelFormat::Rgba) {
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgb c = at(x, y);
      std::uint8_t* p = &bytes[(std::size_t{y} * w + x) * 4];
      if (format == PixelFormat::Bgra) {
        p[0] = c.b, p[1] = c.g, p[2] = c.r;
      } else {
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
      p[3] = 255;
    }
  }
  return value_or_end_test(
      format == PixelFormat::Bgra ? Frame::bgra(w, h, std::move(bytes)) : Frame::rgba(w, h, std::move(bytes)),
      "building the test frame");
}

// Ingests a frame at its own size (no bars) and returns the staged frame.
inline IngestedFramePtr ingest_same_size(const FramePtr& frame) {
  auto result = compositor().ingest(frame, frame->width(), frame->height(), std::nullopt);
  EXPECT_TRUE(result.has_value()) << (result ? "" : fmt::format("{:#}", result.error()));
  return result ? result->frame : nullptr;
}

inline std::uint8_t byte_of(double v) {
  return static_cast<std::uint8_t>(std::floor(0.5 + 255.0 * std::clamp(v, 0.0, 1.0)));
}
inline double luma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }

// The NV12 bytes of an RGB picture: BT.709 full range, chroma from each 2 x 2 block's average.
inline std::vector<std::uint8_t> reference_nv12(std::uint32_t w, std::uint32_t h,
                                                const std::function<Rgb(std::uint32_t, std::uint32_t)>& at) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 3 / 2);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgb c = at(x, y);
      out[std::size_t{y} * w + x] = byte_of(luma(c.r / 255.0, c.g / 255.0, c.b / 255.0));
    }
  }
  for (std::uint32_t by = 0; by < h / 2; ++by) {
    for (std::uint32_t bx = 0; bx < w / 2; ++bx) {
      double r = 0, g = 0, b = 0;
      for (std::uint32_t i = 0; i < 4; ++i) {
        const Rgb c = at(2 * bx + i % 2, 2 * by + i / 2);
        r += c.r / 255.0 / 4, g += c.g / 255.0 / 4, b += c.b / 255.0 / 4;
      }
      const double yy = luma(r, g, b);
      out[std::size_t{w} * h + std::size_t{by} * w + 2 * bx] = byte_of((b - yy) / 1.8556 + 0.5);
      out[std::size_t{w} * h + std::size_t{by} * w + 2 * bx + 1] = byte_of((r - yy) / 1.5748 + 0.5);
    }
  }
  return out;
}

// The staged texture's pixels as R, G, B, 0 words: the text kernel at scale 1 samples each
// pixel at its centre, which reads it unfiltered.
inline std::vector<std::uint8_t> staged_pixels(const IngestedFrame& frame) {
  static GpuKernels kernels(compositor().kernels());
  return value_or_end_test(run_text_kernel(kernels, frame, frame.width(), frame.height(), 1.0F),
                           "reading back the staged pixels");
}

inline std::function<Rgb(std::uint32_t, std::uint32_t)> pixels_of(const std::vector<std::uint8_t>& words,
                                                                  std::uint32_t w) {
  return [&words, w](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &words[(std::size_t{y} * w + x) * 4];
    return Rgb{p[0], p[1], p[2]};
  };
}

// Indexes of bytes that differ by more than `tolerance`; where one buffer is longer, each of
// its bytes beyond the other's end differs.
inline std::vector<std::size_t> differences(std::span<const std::uint8_t> got, std::span<const std::uint8_t> want,
                                            int tolerance) {
  std::vector<std::size_t> out;
  const std::size_t common = std::min(got.size(), want.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (std::abs(int{got[i]} - int{want[i]}) > tolerance) out.push_back(i);
  }
  for (std::size_t i = common; i < std::max(got.size(), want.size()); ++i) out.push_back(i);
  return out;
}

}  // namespace veilcaster::media::gpu::testing
