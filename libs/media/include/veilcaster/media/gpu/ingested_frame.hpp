#pragma once
// A captured frame fitted into the output size on the GPU, and the pool its textures come from.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace veilcaster::media {

namespace gpu {
class GpuImage;
}

// The output-size "staged" textures that ingest draws into, shared by the compositor and every
// IngestedFrame it hands out. Holds at most 16.
class StagedTexturePool {
 public:
  static constexpr std::size_t capacity = 16;

  // The most recently returned texture of width x height; textures of another size that are
  // taken on the way are dropped. None when no such texture is pooled.
  std::shared_ptr<gpu::GpuImage> take(std::uint32_t width, std::uint32_t height);
  // Keeps the texture unless the pool is full.
  void give_back(std::shared_ptr<gpu::GpuImage> texture);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<gpu::GpuImage>> textures_;
};

// Immutable; shared by reference count between the engine and the threads that analyse it.
// The last holder's release returns the texture to the pool.
class IngestedFrame {
 public:
  IngestedFrame(std::shared_ptr<StagedTexturePool> pool, std::shared_ptr<gpu::GpuImage> texture, std::uint32_t width,
                std::uint32_t height);
  IngestedFrame(const IngestedFrame&) = delete;
  IngestedFrame& operator=(const IngestedFrame&) = delete;
  ~IngestedFrame();

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const std::shared_ptr<gpu::GpuImage>& texture() const { return texture_; }

 private:
  std::shared_ptr<StagedTexturePool> pool_;
  std::shared_ptr<gpu::GpuImage> texture_;
  std::uint32_t width_;
  std::uint32_t height_;
};

using IngestedFramePtr = std::shared_ptr<const IngestedFrame>;

// The body-part detector's input as ingest packs it on the GPU.
struct DetectorInput {
  // width x height words of 4 bytes, rows from the top: R, G, B, 0.
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Top-left corner of the fitted picture in output pixels (whole numbers).
  float origin_x = 0.0F;
  float origin_y = 0.0F;
  // Output pixels per detector pixel.
  float scale = 0.0F;
};

// Packed R, G, B, 0 words as three float planes R, G, B with values 0 to 1. Trailing bytes
// that do not make a whole word are ignored.
std::vector<float> unpack_rgba8_planar(std::span<const std::uint8_t> packed);

}  // namespace veilcaster::media
