/*
 * Recycles GPU textures between frames and unpacks RGBA bytes into planar floats. A frame holds
 * its texture and the pool; when it is destroyed, the texture goes back to the pool, where a later
 * take can hand it out again.
 */
#include "veilcaster/media/gpu/ingested_frame.hpp"

#include <array>

#include "gpu/resources.hpp"

namespace veilcaster::media {

std::shared_ptr<gpu::GpuImage> StagedTexturePool::take(std::uint32_t width, std::uint32_t height) {
  std::lock_guard lock(mutex_);
  // Textures of another size are dropped on the way, not put back, so after a size change the
  // stale ones leave the pool.
  while (!textures_.empty()) {
    std::shared_ptr<gpu::GpuImage> texture = std::move(textures_.back());
    textures_.pop_back();
    if (texture->width() == width && texture->height() == height) return texture;
  }
  return nullptr;
}

void StagedTexturePool::give_back(std::shared_ptr<gpu::GpuImage> texture) {
  std::lock_guard lock(mutex_);
  if (textures_.size() < capacity) textures_.push_back(std::move(texture));
}

std::size_t StagedTexturePool::size() const {
  std::lock_guard lock(mutex_);
  return textures_.size();
}

IngestedFrame::IngestedFrame(std::shared_ptr<StagedTexturePool> pool, std::shared_ptr<gpu::GpuImage> texture,
                             std::uint32_t width, std::uint32_t height)
    : pool_(std::move(pool)), texture_(std::move(texture)), width_(width), height_(height) {}

IngestedFrame::~IngestedFrame() {
  if (texture_ && pool_) pool_->give_back(std::move(texture_));
}

std::vector<float> unpack_rgba8_planar(std::span<const std::uint8_t> packed) {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (std::size_t v = 0; v < t.size(); ++v) t[v] = static_cast<float>(v) / 255.0F;
    return t;
  }();
  // Alpha and a trailing partial pixel are dropped. Two pixels give six floats: red at 0 and 1,
  // green at 2 and 3, blue at 4 and 5.
  const std::size_t n = packed.size() / 4;
  std::vector<float> out(3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = table[packed[4 * i]];
    out[n + i] = table[packed[4 * i + 1]];
    out[2 * n + i] = table[packed[4 * i + 2]];
  }
  return out;
}

}  // namespace veilcaster::media
