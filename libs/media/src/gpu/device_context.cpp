/*
 * Builds a Vulkan device with its compute pipelines in one create call and afterwards serves
 * lookups and queue submissions from it. create works strictly forward: instance, physical device,
 * logical device and queue, sampler, compiled kernel text, pipelines, each step using handles of
 * the ones before. A step that fails returns an error and drops the half-built context, whose
 * destructor skips handles that are still null. Once create has returned, the members here change
 * nothing but the submission counter, and submit takes a mutex around the queue.
 */
#include "gpu/device_context.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "gpu/vk_error.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::media::gpu {
namespace {

// Just the order of the numbers counts. The 0 for other types still beats create's starting rank
// of -1, so such a device is taken when nothing better exists.
int device_rank(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
  }
}

// Takes the first family with the compute bit, even if it also does graphics. The first query gets
// the count, the second fills the list. An empty result makes create skip the device.
std::optional<std::uint32_t> compute_family(VkPhysicalDevice device) {
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
  for (std::uint32_t i = 0; i < count; ++i) {
    if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) return i;
  }
  return std::nullopt;
}

// One pipeline to build: a kernel and, for the composite kernel, its STYLE and PASS.
struct PipelineJob {
  KernelName kernel;
  std::uint32_t style = 0;
  CompositePass pass = CompositePass::Grid;
};

// The picture passes draw no censor style: style 0's variant serves every style.
bool draws_a_style(CompositePass pass) { return pass != CompositePass::Picture && pass != CompositePass::BlackPicture; }

// Lays the variants out style by style: style 2 with pass value p lands at 2 *
// composite_pass_count + p. The array holds four styles, so style must be at most 3.
std::size_t variant_slot(std::uint32_t style, CompositePass pass) {
  return style * composite_pass_count + static_cast<std::uint32_t>(pass);
}

// Every pipeline a frame or an analysis can run: the nine kernels (the composite kernel's
// first as style 0's grid pass), then the other variants of the composite kernel.
std::vector<PipelineJob> every_pipeline() {
  std::vector<PipelineJob> jobs;
  // These must come first and in this order: create stores the first kernel_count jobs in kernels_
  // and the rest in composite_variants_.
  for (KernelName kernel : all_kernels) jobs.push_back({kernel});
  jobs.push_back({KernelName::Composite, 0, CompositePass::Picture});
  jobs.push_back({KernelName::Composite, 0, CompositePass::BlackPicture});
  for (std::uint32_t style = 0; style < 4; ++style) {
    // Style 0's grid pass is already in the list from the loop over all_kernels. The style loop
    // therefore adds 2 + 3 * 3 = 11 jobs, and with the two picture passes there are 13 variants
    // after the kernels.
    if (style != 0) jobs.push_back({KernelName::Composite, style, CompositePass::Grid});
    jobs.push_back({KernelName::Composite, style, CompositePass::Tiles});
    jobs.push_back({KernelName::Composite, style, CompositePass::CoveredPicture});
  }
  return jobs;
}

// Runs task(i) for every i below `count`, on the calling thread and up to `helpers` more, and
// returns once all are done. The first exception a task throws is thrown here.
void run_side_by_side(std::size_t count, unsigned helpers, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::atomic_flag failed;
  const auto work = [&] {
    // The atomic increment hands each index to exactly one thread, so a slow task holds up its own
    // thread while the others take the remaining indices.
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        task(i);
      } catch (...) {
        // The flag lets one thread alone write `failure`, so that write needs no lock. The other
        // tasks still run after a failure.
        if (!failed.test_and_set()) failure = std::current_exception();
      }
    }
  };
  std::vector<std::jthread> threads;
  for (unsigned t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers than asked: the threads there are and this one share the work
    }
  }
  work();
  // The join must come before `failure` is read, and before the locals that `work` refers to go
  // out of scope.
  threads.clear();  // joins
  if (failure) std::rethrow_exception(failure);
}

// Threads that build pipelines besides the calling one: one per further core, as many as
// there is work for.
unsigned build_helpers(std::size_t jobs) {
  // hardware_concurrency may return 0 when the number is unknown; the lower bound of 1 keeps the
  // subtraction below from wrapping.
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  // The calling thread works too, hence the minus one: 8 cores and 22 jobs give 7 helpers, 16
  // cores and 9 jobs give 8. `jobs` must be at least 1, or the result would wrap.
  return static_cast<unsigned>(std::min<std::size_t>(cores, jobs) - 1);
}

}  // namespace

core::Result<std::shared_ptr<DeviceContext>> DeviceContext::create(std::string_view kernel_text) {
  std::shared_ptr<DeviceContext> ctx(new DeviceContext());

  VkApplicationInfo app{};

  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "veilcaster";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo instance_info{};
  instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  instance_info.pApplicationInfo = &app;
  if (VkResult r = vkCreateInstance(&instance_info, nullptr, &ctx->instance_); r != VK_SUCCESS) {
    // A failed create call leaves the handle's value unreliable; null tells the destructor that
    // there is nothing to destroy. The device and the sampler are treated the same way below.
    ctx->instance_ = VK_NULL_HANDLE;
    return core::fail(fmt::format("Keine GPU gefunden: {}", vk_result_text(r)));
  }

  std::uint32_t count = 0;
  vkEnumeratePhysicalDevices(ctx->instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(ctx->instance_, &count, devices.data());
  int best_rank = -1;
  for (VkPhysicalDevice device : devices) {
    auto family = compute_family(device);
    if (!family) continue;
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(device, &props);
    // The instance asks for Vulkan 1.1, but a device may still support less, so its own version is
    // checked.
    if (props.apiVersion < VK_API_VERSION_1_1) continue;
    // Strictly greater, so among devices of equal rank the first one listed wins. An integrated
    // GPU (3) listed before a discrete one (4) is replaced; a second discrete one is not.
    if (int rank = device_rank(props.deviceType); rank > best_rank) {
      best_rank = rank;
      ctx->physical_ = device;
      ctx->queue_family_ = *family;
    }
  }
  if (ctx->physical_ == VK_NULL_HANDLE) {
    return core::fail(fmt::format("Keine GPU gefunden: {}",
                                  count == 0 ? "no Vulkan device" : "no Vulkan 1.1 device with a compute queue"));
  }
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(ctx->physical_, &props);
  ctx->limits_ = props.limits;
  vkGetPhysicalDeviceMemoryProperties(ctx->physical_, &ctx->memory_);

  const float priority = 1.0F;
  VkDeviceQueueCreateInfo queue_info{};
  queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue_info.queueFamilyIndex = ctx->queue_family_;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  VkDeviceCreateInfo device_info{};
  device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  if (VkResult r = vkCreateDevice(ctx->physical_, &device_info, nullptr, &ctx->device_); r != VK_SUCCESS) {
    ctx->device_ = VK_NULL_HANDLE;
    return core::fail(core::Error(vk_result_text(r)).context("GPU-Gerät"));
  }
  // The queue belongs to the device and goes with it, so the destructor has nothing to release for
  // it.
  vkGetDeviceQueue(ctx->device_, ctx->queue_family_, 0, &ctx->queue_);

  const std::string name = props.deviceName;
  VC_LOG_INFO(log_target, "GPU: {} ({})", name, "Vulkan");

  VkSamplerCreateInfo sampler_info{};

  sampler_info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  sampler_info.magFilter = VK_FILTER_LINEAR;
  sampler_info.minFilter = VK_FILTER_LINEAR;
  sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  // Clamping makes a linear sample at the border blend with the edge texel instead of wrapping
  // round to the opposite side.
  sampler_info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler_info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler_info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  sampler_info.minLod = 0.0F;
  sampler_info.maxLod = 32.0F;
  sampler_info.anisotropyEnable = VK_FALSE;
  sampler_info.maxAnisotropy = 1.0F;
  sampler_info.compareEnable = VK_FALSE;
  if (VkResult r = vkCreateSampler(ctx->device_, &sampler_info, nullptr, &ctx->sampler_); r != VK_SUCCESS) {
    ctx->sampler_ = VK_NULL_HANDLE;
    return core::fail(core::Error(vk_result_text(r)).context("GPU-Gerät"));
  }

  // Each kernel's text is compiled once; its pipelines are built from that.
  std::vector<std::optional<core::Result<std::vector<std::uint32_t>>>> modules(kernel_count);
  run_side_by_side(kernel_count, build_helpers(kernel_count), [&](std::size_t i) {
    // Each task fills just its own element of a vector that is already full size, so the threads
    // need no lock.
    modules[i].emplace(compile_kernel(kernel_text, kernel_section_name(all_kernels[i])));
  });
  // Errors are looked at in list order after all compiles have ended, so the one reported doesn't
  // depend on which thread finished first.
  for (auto& module : modules) {
    if (!*module) return core::fail(std::move(module->error()));
  }
  const std::vector<PipelineJob> jobs = every_pipeline();
  std::vector<std::optional<core::Result<Kernel>>> built(jobs.size());
  run_side_by_side(jobs.size(), build_helpers(jobs.size()), [&](std::size_t i) {
    const PipelineJob& job = jobs[i];
    // Modules were stored by position in all_kernels but are looked up here by enum value, so
    // all_kernels must list the kernels in enum order. The composite variants all share one module
    // and differ in style and pass.
    built[i].emplace(build_kernel_from_spirv(ctx->device_, **modules[static_cast<std::size_t>(job.kernel)], job.kernel,
                                             job.style, job.pass));
  });
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!*built[i]) return core::fail(std::move(built[i]->error()));
    const PipelineJob& job = jobs[i];
    // Style 0's grid pass goes to kernels_, which leaves its slot in composite_variants_ empty.
    // composite_kernel must follow the same split.
    Kernel& place = i < kernel_count ? ctx->kernels_[static_cast<std::size_t>(job.kernel)]
                                     : ctx->composite_variants_[variant_slot(job.style, job.pass)];
    place = std::move(**built[i]);
    ++ctx->pipelines_built_;
  }
  ctx->info_ = fmt::format("{} · {}", name, "Vulkan");
  return ctx;
}

// Objects made from the device have to go before it, and the device before the instance. The
// kernels are emptied by hand because the arrays themselves are destroyed only after this body,
// when the device no longer exists. The idle wait comes first because the GPU may still be using
// them.
DeviceContext::~DeviceContext() {
  if (device_ != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device_);
    for (Kernel& kernel : kernels_) kernel = Kernel();
    for (Kernel& kernel : composite_variants_) kernel = Kernel();
    if (sampler_ != VK_NULL_HANDLE) vkDestroySampler(device_, sampler_, nullptr);
    vkDestroyDevice(device_, nullptr);
  }
  if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

const Kernel& DeviceContext::composite_kernel(std::uint32_t style, CompositePass pass) const {
  // Maps requests onto variants that were built; other slots hold empty kernels. Style 2 with
  // Picture becomes style 0 with Picture, and style 7 with Grid becomes style 0 with Grid, which
  // the next line then finds in kernels_.
  if (style > 3 || !draws_a_style(pass)) style = 0;
  if (style == 0 && pass == CompositePass::Grid) return kernel(KernelName::Composite);
  return composite_variants_[variant_slot(style, pass)];
}

// Bit i of type_bits allows memory type i. With type_bits 0b110, where types 1 and 2 both have the
// required flags but only type 2 has the preferred ones, the result is 2; if neither has them it
// is 1, the first match. Nothing is returned if no allowed type has the required flags.
std::optional<std::uint32_t> DeviceContext::memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags required,
                                                        VkMemoryPropertyFlags preferred) const {
  std::optional<std::uint32_t> fallback;
  for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
    if (!(type_bits & (1U << i))) continue;
    const VkMemoryPropertyFlags flags = memory_.memoryTypes[i].propertyFlags;
    if ((flags & required) != required) continue;
    if ((flags & preferred) == preferred) return i;
    if (!fallback) fallback = i;
  }
  return fallback;
}

// `type` must be a valid index, such as one returned by memory_type; it isn't checked. For a type
// that is not coherent, host access needs explicit flushes and invalidates.
bool DeviceContext::memory_is_coherent(std::uint32_t type) const {
  return (memory_.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
}

VkResult DeviceContext::submit(VkCommandBuffer commands, VkFence fence) const {
  VkSubmitInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  info.commandBufferCount = 1;
  info.pCommandBuffers = &commands;
  std::lock_guard lock(queue_mutex_);
  // Counts attempts: the number goes up before the result of the submit is known.
  submissions_.fetch_add(1, std::memory_order_relaxed);
  return vkQueueSubmit(queue_, 1, &info, fence);
}

}  // namespace veilcaster::media::gpu
