#pragma once
// Buffers and images, each holding the device context so the device outlives them.

#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "gpu/device_context.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::media::gpu {

enum class MemoryUse {
  Device,    // written and read by kernels only
  Upload,    // written by the CPU, read by the GPU
  ReadBack,  // written by the GPU, read by the CPU
};

class GpuBuffer {
 public:
  static core::Result<std::shared_ptr<GpuBuffer>> create(std::shared_ptr<const DeviceContext> ctx, VkDeviceSize size,
                                                         VkBufferUsageFlags usage, MemoryUse use);
  GpuBuffer(const GpuBuffer&) = delete;
  GpuBuffer& operator=(const GpuBuffer&) = delete;
  ~GpuBuffer();

  VkBuffer handle() const { return buffer_; }
  VkDeviceSize size() const { return size_; }

  // The host's view of the memory, mapped on first use and kept mapped for the buffer's life.
  // Only for Upload and ReadBack buffers.
  core::Result<std::uint8_t*> map();
  // Makes GPU writes visible to the host (a no-op on coherent memory).
  VkResult invalidate(VkDeviceSize bytes);
  // Makes host writes visible to the GPU (a no-op on coherent memory).
  VkResult flush(VkDeviceSize bytes);

 private:
  GpuBuffer() = default;
  // The first `bytes` rounded up to whole non-coherent atoms.
  VkMappedMemoryRange whole_atoms(VkDeviceSize bytes) const;

  std::shared_ptr<const DeviceContext> ctx_;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  VkDeviceSize size_ = 0;
  VkDeviceSize atom_ = 1;
  bool coherent_ = true;
  std::uint8_t* mapped_ = nullptr;
};

class GpuImage {
 public:
  static core::Result<std::shared_ptr<GpuImage>> create(std::shared_ptr<const DeviceContext> ctx, std::uint32_t width,
                                                        std::uint32_t height, VkFormat format, VkImageUsageFlags usage);
  GpuImage(const GpuImage&) = delete;
  GpuImage& operator=(const GpuImage&) = delete;
  ~GpuImage();

  VkImage handle() const { return image_; }
  VkImageView view() const { return view_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  VkFormat format() const { return format_; }

  // Images live in the GENERAL layout. A new image is moved there by the first command
  // buffer that uses it; this is recorded by whoever created the image, before sharing it.
  bool in_general_layout() const { return in_general_; }
  void mark_general_layout() { in_general_ = true; }

 private:
  GpuImage() = default;

  std::shared_ptr<const DeviceContext> ctx_;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  VkImageView view_ = VK_NULL_HANDLE;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  VkFormat format_ = VK_FORMAT_UNDEFINED;
  bool in_general_ = false;
};

}  // namespace veilcaster::media::gpu
