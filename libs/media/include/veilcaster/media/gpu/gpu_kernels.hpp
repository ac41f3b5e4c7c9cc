#pragma once
// The analysis kernels, run by the scene and text threads on an ingested frame.
//
// Each thread holds its own GpuKernels copy: copies share the device, queue, sampler and
// kernels, and each has its own buffer slots, so threads never wait for each other's buffers.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "veilcaster/core/error.hpp"
#include "veilcaster/media/gpu/ingested_frame.hpp"

namespace veilcaster::media::gpu {

class DeviceContext;
class Workspace;

class GpuKernels {
 public:
  explicit GpuKernels(std::shared_ptr<const DeviceContext> ctx);
  // A copy with the same device objects and empty slots of its own.
  GpuKernels(const GpuKernels& other);
  GpuKernels& operator=(const GpuKernels&) = delete;
  GpuKernels(GpuKernels&&) noexcept;
  GpuKernels& operator=(GpuKernels&&) noexcept;
  ~GpuKernels();

  // This copy's command pool and slots, created on first use.
  core::Result<Workspace*> workspace();
  const std::shared_ptr<const DeviceContext>& context() const { return ctx_; }

 private:
  std::shared_ptr<const DeviceContext> ctx_;
  std::unique_ptr<Workspace> workspace_;
};

// A square crop: top-left corner and edge length in output pixels.
struct CropRect {
  float x = 0.0F;
  float y = 0.0F;
  float side = 0.0F;
};

// A text line: top-left corner and size in output pixels.
struct LineRect {
  float x = 0.0F;
  float y = 0.0F;
  float w = 0.0F;
  float h = 0.0F;
};

// Per crop 3 planes R, G, B of size x size values 0 to 1, crop after crop.
core::Result<std::vector<float>> run_classify_kernel(GpuKernels& kernels, const IngestedFrame& frame,
                                                     std::span<const CropRect> crops, std::uint32_t size);
// The same into `values`, whose room is kept: the scene thread reads megabytes of crops several
// times a second, and a new list each time costs fresh pages.
core::Status run_classify_kernel(GpuKernels& kernels, const IngestedFrame& frame, std::span<const CropRect> crops,
                                 std::uint32_t size, std::vector<float>& values);

// The frame scaled by `scale` from its top-left corner into w x h words R, G, B, 0 (black
// where the scaled frame ends).
core::Result<std::vector<std::uint8_t>> run_text_kernel(GpuKernels& kernels, const IngestedFrame& frame,
                                                        std::uint32_t w, std::uint32_t h, float scale);

// Per line 3 planes B, G, R of 48 rows of `width` values -1 to 1; each line resized to 48 rows
// and its own strip width (one per line), the rest of the row 0.
core::Result<std::vector<float>> run_lines_kernel(GpuKernels& kernels, const IngestedFrame& frame,
                                                  std::span<const LineRect> lines,
                                                  std::span<const std::uint32_t> widths, std::uint32_t width);

// Per line 8 rows of 32 luma values: a fingerprint that a whole-pixel scroll does not change.
core::Result<std::vector<float>> run_sig_kernel(GpuKernels& kernels, const IngestedFrame& frame,
                                                std::span<const LineRect> lines);

}  // namespace veilcaster::media::gpu
