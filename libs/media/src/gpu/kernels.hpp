#pragma once
// The compositor's compute kernels: the embedded kernel text, its sections and the
// pipelines built from them, each with its own descriptor set layout.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

#include "veilcaster/core/error.hpp"

namespace veilcaster::media::gpu {

// The embedded compositor.glsl.
extern const std::string_view compositor_glsl;

enum class KernelName : std::uint8_t { Ingest, Detect, Classify, Text, Lines, Sig, Downsample, Blur, Composite };
inline constexpr std::size_t kernel_count = 9;
// In the order the compositor builds them.
inline constexpr KernelName all_kernels[kernel_count] = {
    KernelName::Ingest,  KernelName::Detect,     KernelName::Classify, KernelName::Text,     KernelName::Lines,
    KernelName::Sig,     KernelName::Downsample, KernelName::Blur,     KernelName::Composite};

// The section name of a kernel, e.g. "composite".
std::string_view kernel_section_name(KernelName kernel);

// The text of section `name`: from right after its "//@ name" line to the next "//@ " or the end.
// A missing section means a broken build: throws std::logic_error("Shader-Abschnitt '<name>' fehlt").
std::string shader_section(std::string_view text, std::string_view name);

// The module text of a kernel: prelude, a line feed and the kernel's section, after
// turning CR LF line ends into LF.
std::string kernel_module_source(std::string_view text, std::string_view name);

// GLSL compiled to SPIR-V; a compile error carries the compiler's log.
core::Result<std::vector<std::uint32_t>> compile_kernel(std::string_view text, std::string_view name);

// The descriptor types of a kernel's bindings (binding number and type), as its section declares them.
struct KernelBinding {
  std::uint32_t binding;
  VkDescriptorType type;
};
std::span<const KernelBinding> kernel_bindings(KernelName kernel);

// One compute pipeline with its layouts. Move-only; destroyed with the object.
class Kernel {
 public:
  Kernel() = default;
  Kernel(VkDevice device, KernelName name, VkDescriptorSetLayout set_layout, VkPipelineLayout layout,
         VkPipeline pipeline);
  Kernel(Kernel&& other) noexcept;
  Kernel& operator=(Kernel&& other) noexcept;
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;
  ~Kernel();

  KernelName name() const { return name_; }
  VkDescriptorSetLayout set_layout() const { return set_layout_; }
  VkPipelineLayout layout() const { return layout_; }
  VkPipeline pipeline() const { return pipeline_; }
  explicit operator bool() const { return pipeline_ != VK_NULL_HANDLE; }

 private:
  friend core::Result<Kernel> build_kernel(VkDevice, std::string_view, KernelName, std::uint32_t);
  void destroy();

  VkDevice device_ = VK_NULL_HANDLE;
  KernelName name_ = KernelName::Ingest;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
};

// The pipeline of one kernel from a kernel text. `style` is the composite kernel's STYLE
// constant (the censor style it draws); other kernels have no constants.
core::Result<Kernel> build_kernel(VkDevice device, std::string_view text, KernelName kernel, std::uint32_t style = 0);

}  // namespace veilcaster::media::gpu
