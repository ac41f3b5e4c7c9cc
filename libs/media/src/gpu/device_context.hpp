#pragma once
// The Vulkan device every GPU user of the program shares: instance, device, the one
// compute queue, the sampler "linear", the nine kernels and every variant of the composite
// kernel. Held by shared pointer; the last holder (compositor, a worker's kernel copy, a
// texture or buffer) releases it.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <vulkan/vulkan.h>

#include "gpu/kernels.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::media::gpu {

inline constexpr std::string_view log_target = "veilcaster_media::portable::gpu::compositor";

class DeviceContext {
 public:
  // Picks the device (discrete > integrated > virtual > CPU, any with a compute queue),
  // creates the queue and the sampler and builds every pipeline from `kernel_text`: all of
  // them now, side by side on a few threads, so that no frame ever waits for one to compile
  // (on a CPU device a compile takes a good part of a second, seconds on a busy machine).
  static core::Result<std::shared_ptr<DeviceContext>> create(std::string_view kernel_text = compositor_glsl);

  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;
  ~DeviceContext();

  VkDevice device() const { return device_; }
  VkPhysicalDevice physical_device() const { return physical_; }
  std::uint32_t queue_family() const { return queue_family_; }
  VkSampler sampler() const { return sampler_; }
  const Kernel& kernel(KernelName name) const { return kernels_[static_cast<std::size_t>(name)]; }
  // The composite kernel drawing censor style `style` (0 to 3) in one of its passes. Styles
  // above 3 draw like style 0.
  const Kernel& composite_kernel(std::uint32_t style, CompositePass pass = CompositePass::Grid) const;
  // Pipelines built by this device so far (lets tests see that a frame built none).
  std::size_t pipelines_built() const { return pipelines_built_; }
  const VkPhysicalDeviceLimits& limits() const { return limits_; }
  // "<device name> · Vulkan".
  const std::string& info() const { return info_; }

  // A memory type with all `required` flags, preferring one that also has `preferred`.
  std::optional<std::uint32_t> memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags required,
                                           VkMemoryPropertyFlags preferred) const;
  bool memory_is_coherent(std::uint32_t type) const;

  // The queue is shared by several threads; Vulkan wants submissions serialised.
  VkResult submit(VkCommandBuffer commands, VkFence fence) const;
  // Submissions so far (lets tests see that a call did no GPU work).
  std::uint64_t submissions() const { return submissions_.load(std::memory_order_relaxed); }

 private:
  DeviceContext() = default;

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  std::uint32_t queue_family_ = 0;
  VkSampler sampler_ = VK_NULL_HANDLE;
  VkPhysicalDeviceLimits limits_{};
  VkPhysicalDeviceMemoryProperties memory_{};
  std::string info_;
  std::array<Kernel, kernel_count> kernels_;
  std::array<Kernel, 4 * composite_pass_count> composite_variants_;  // by style and pass; unused ones empty
  std::size_t pipelines_built_ = 0;
  mutable std::mutex queue_mutex_;
  mutable std::atomic<std::uint64_t> submissions_{0};
};

}  // namespace veilcaster::media::gpu
