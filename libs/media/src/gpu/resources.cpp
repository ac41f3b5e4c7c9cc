/*
 * Creates Vulkan buffers and 2D images together with the memory behind them and frees both when
 * the last shared pointer goes. Creation stores each handle in the object as soon as it exists, so
 * a later step that fails just returns an error and the destructor clears away what was made. Each
 * object shares ownership of its device context, which keeps the context alive until the handles
 * are destroyed.
 */
#include "gpu/resources.hpp"

#include <utility>

#include "gpu/vk_error.hpp"

namespace veilcaster::media::gpu {
namespace {

struct MemoryFlags {
  VkMemoryPropertyFlags required;
  VkMemoryPropertyFlags preferred;
};

// Device use requires no property at all; upload and read-back memory must be mappable. The rest
// is preference, so the chosen type may be non-coherent, which is why GpuBuffer::create notes its
// coherence for flush and invalidate.
MemoryFlags memory_flags(MemoryUse use) {
  switch (use) {
    case MemoryUse::Device: return {0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT};
    case MemoryUse::Upload: return {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_MEMORY_PROPERTY_HOST_COHERENT_BIT};
    case MemoryUse::ReadBack: return {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, VK_MEMORY_PROPERTY_HOST_CACHED_BIT};
  }
  return {0, 0};
}

// Returns memory that no object owns yet, so the caller must store it at once. type_out is written
// on success only.
core::Result<VkDeviceMemory> allocate(const DeviceContext& ctx, const VkMemoryRequirements& needs, MemoryUse use,
                                      std::uint32_t* type_out) {
  const MemoryFlags flags = memory_flags(use);
  auto type = ctx.memory_type(needs.memoryTypeBits, flags.required, flags.preferred);
  if (!type) return core::fail("GPU: kein passender Speicher");
  VkMemoryAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = needs.size;
  info.memoryTypeIndex = *type;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (VkResult r = vkAllocateMemory(ctx.device(), &info, nullptr, &memory); r != VK_SUCCESS) {
    return core::fail(vk_error("GPU", r));
  }
  *type_out = *type;
  return memory;
}

}  // namespace

core::Result<std::shared_ptr<GpuBuffer>> GpuBuffer::create(std::shared_ptr<const DeviceContext> ctx, VkDeviceSize size,
                                                           VkBufferUsageFlags usage, MemoryUse use) {
  std::shared_ptr<GpuBuffer> buffer(new GpuBuffer());
  buffer->ctx_ = std::move(ctx);
  buffer->size_ = size;
  buffer->atom_ = buffer->ctx_->limits().nonCoherentAtomSize;
  const VkDevice device = buffer->ctx_->device();
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (VkResult r = vkCreateBuffer(device, &info, nullptr, &buffer->buffer_); r != VK_SUCCESS) {
    // The handle may be undefined after a failed create; clearing it keeps the destructor off it.
    buffer->buffer_ = VK_NULL_HANDLE;
    return core::fail(vk_error("GPU", r));
  }
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(device, buffer->buffer_, &needs);
  std::uint32_t type = 0;
  auto memory = allocate(*buffer->ctx_, needs, use, &type);
  if (!memory) return core::fail(std::move(memory.error()));
  buffer->memory_ = *memory;
  buffer->coherent_ = buffer->ctx_->memory_is_coherent(type);
  if (VkResult r = vkBindBufferMemory(device, buffer->buffer_, buffer->memory_, 0); r != VK_SUCCESS) {
    return core::fail(vk_error("GPU", r));
  }
  return buffer;
}

GpuBuffer::~GpuBuffer() {
  const VkDevice device = ctx_ ? ctx_->device() : VK_NULL_HANDLE;
  if (device == VK_NULL_HANDLE) return;
  if (mapped_) vkUnmapMemory(device, memory_);
  if (buffer_) vkDestroyBuffer(device, buffer_, nullptr);
  if (memory_) vkFreeMemory(device, memory_, nullptr);
}

core::Result<std::uint8_t*> GpuBuffer::map() {
  // The mapping is made once and kept until the destructor, as Vulkan forbids mapping memory that
  // is already mapped.
  if (mapped_) return mapped_;
  void* data = nullptr;
  if (VkResult r = vkMapMemory(ctx_->device(), memory_, 0, VK_WHOLE_SIZE, 0, &data); r != VK_SUCCESS) {
    return core::fail(vk_error("GPU", r));
  }
  mapped_ = static_cast<std::uint8_t*>(data);
  return mapped_;
}

VkMappedMemoryRange GpuBuffer::whole_atoms(VkDeviceSize bytes) const {
  VkMappedMemoryRange range{};
  range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
  range.memory = memory_;
  // Non-coherent ranges must be whole atoms or reach the end of the memory. With an atom of 64 and
  // a size of 1000, 100 bytes become 128, while 970 round to 1024 and are cut to 1000. That is no
  // multiple of 64, and the allocation may be larger than the buffer, so the next line uses
  // VK_WHOLE_SIZE instead.
  range.size = std::min(size_, (bytes + atom_ - 1) / atom_ * atom_);
  if (range.size == size_) range.size = VK_WHOLE_SIZE;
  return range;
}

// Call this once the GPU has finished writing and before the CPU reads; the buffer must be mapped.
// Coherent memory needs no such step.
VkResult GpuBuffer::invalidate(VkDeviceSize bytes) {
  if (coherent_ || bytes == 0) return VK_SUCCESS;
  const VkMappedMemoryRange range = whole_atoms(bytes);
  return vkInvalidateMappedMemoryRanges(ctx_->device(), 1, &range);
}

// The counterpart for CPU writes: call it after writing through the mapped pointer and before
// submitting the GPU work that reads them.
VkResult GpuBuffer::flush(VkDeviceSize bytes) {
  if (coherent_ || bytes == 0) return VK_SUCCESS;
  const VkMappedMemoryRange range = whole_atoms(bytes);
  return vkFlushMappedMemoryRanges(ctx_->device(), 1, &range);
}

core::Result<std::shared_ptr<GpuImage>> GpuImage::create(std::shared_ptr<const DeviceContext> ctx, std::uint32_t width,
                                                         std::uint32_t height, VkFormat format,
                                                         VkImageUsageFlags usage) {
  std::shared_ptr<GpuImage> image(new GpuImage());
  image->ctx_ = std::move(ctx);
  image->width_ = width;
  image->height_ = height;
  image->format_ = format;
  const VkDevice device = image->ctx_->device();
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // The contents start undefined, and the image needs a layout transition before a shader or copy
  // can use it.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (VkResult r = vkCreateImage(device, &info, nullptr, &image->image_); r != VK_SUCCESS) {
    image->image_ = VK_NULL_HANDLE;
    return core::fail(vk_error("GPU", r));
  }
  VkMemoryRequirements needs;
  vkGetImageMemoryRequirements(device, image->image_, &needs);
  std::uint32_t type = 0;
  auto memory = allocate(*image->ctx_, needs, MemoryUse::Device, &type);
  if (!memory) return core::fail(std::move(memory.error()));
  image->memory_ = *memory;
  if (VkResult r = vkBindImageMemory(device, image->image_, image->memory_, 0); r != VK_SUCCESS) {
    return core::fail(vk_error("GPU", r));
  }
  VkImageViewCreateInfo view_info{};
  view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view_info.image = image->image_;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = format;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (VkResult r = vkCreateImageView(device, &view_info, nullptr, &image->view_); r != VK_SUCCESS) {
    image->view_ = VK_NULL_HANDLE;
    return core::fail(vk_error("GPU", r));
  }
  return image;
}

GpuImage::~GpuImage() {
  const VkDevice device = ctx_ ? ctx_->device() : VK_NULL_HANDLE;
  if (device == VK_NULL_HANDLE) return;
  // The view refers to the image and the image to the memory, so they go in reverse order of
  // creation.
  if (view_) vkDestroyImageView(device, view_, nullptr);
  if (image_) vkDestroyImage(device, image_, nullptr);
  if (memory_) vkFreeMemory(device, memory_, nullptr);
}

}  // namespace veilcaster::media::gpu
