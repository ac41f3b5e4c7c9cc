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

class PipelineBuilds;

inline constexpr std::string_view log_target = "veilcaster_media::portable::gpu::compositor";

class DeviceContext {
 public:
  // Picks the device (discrete > integrated > virtual > CPU, any with a compute queue),
  // creates the queue and the sampler and starts building every pipeline from `kernel_text`
  // in the background, side by side on a few threads, what a first frame draws with first (on
  // a CPU device a build takes a good part of a second, seconds on a busy machine): the device
  // is ready at once, and a frame waits at most for the pipelines it draws with.
  static core::Result<std::shared_ptr<DeviceContext>> create(std::string_view kernel_text = compositor_glsl);

  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;
  ~DeviceContext();

  VkDevice device() const { return device_; }
  VkPhysicalDevice physical_device() const { return physical_; }
  std::uint32_t queue_family() const { return queue_family_; }
  VkSampler sampler() const { return sampler_; }
  // A kernel's pipeline; waits for its build if it is not done (builds it when no helper has
  // begun it). A failed build gives an empty kernel that carries the failure.
  const Kernel& kernel(KernelName name) const;
  // The composite kernel drawing censor style `style` (0 to 3) in one of its passes, as
  // kernel() gives it. Styles above 3 draw like style 0.
  const Kernel& composite_kernel(std::uint32_t style, CompositePass pass = CompositePass::Grid) const;
  // Pipelines built so far, and a wait until every one is (lets tests see what a frame built).
  std::size_t pipelines_built() const;
  void wait_for_pipelines() const;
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
  // Where each kernel and each composite variant (by style and pass) sits among the builds.
  std::array<std::size_t, kernel_count> kernel_jobs_{};
  std::array<std::size_t, 4 * composite_pass_count> composite_jobs_{};
  std::unique_ptr<PipelineBuilds> builds_;
  mutable std::mutex queue_mutex_;
  mutable std::atomic<std::uint64_t> submissions_{0};
};

}  // namespace veilcaster::media::gpu
