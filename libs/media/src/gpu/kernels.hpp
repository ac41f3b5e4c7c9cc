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
    KernelName::Ingest, KernelName::Detect,     KernelName::Classify, KernelName::Text,     KernelName::Lines,
    KernelName::Sig,    KernelName::Downsample, KernelName::Blur,     KernelName::Composite};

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

// The composite kernel's passes (its PASS constant). The picture passes convert 16 x 2 pixels
// per invocation (output width a multiple of 16): the frame as it is, the censor over the
// whole frame, or black. The shading passes work on blocks of 4 x 2 pixels with the regions:
// every block, or only the blocks of the tiles listed at binding 7 (a workgroup per tile).
enum class CompositePass : std::uint32_t { Picture = 0, Grid = 1, Tiles = 2, CoveredPicture = 3, BlackPicture = 4 };
inline constexpr std::uint32_t composite_pass_count = 5;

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
  friend core::Result<Kernel> build_kernel_from_spirv(VkDevice, std::span<const std::uint32_t>, KernelName,
                                                      std::uint32_t, CompositePass);
  void destroy();

  VkDevice device_ = VK_NULL_HANDLE;
  KernelName name_ = KernelName::Ingest;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
};

// The pipeline of one kernel from a kernel text. `style` and `pass` are the composite kernel's
// STYLE (the censor style it draws) and PASS constants; other kernels have no constants.
core::Result<Kernel> build_kernel(VkDevice device, std::string_view text, KernelName kernel, std::uint32_t style = 0,
                                  CompositePass pass = CompositePass::Grid);
// The same from the kernel's compiled module, which serves every STYLE and PASS of it.
core::Result<Kernel> build_kernel_from_spirv(VkDevice device, std::span<const std::uint32_t> spirv, KernelName kernel,
                                             std::uint32_t style = 0, CompositePass pass = CompositePass::Grid);

}  // namespace veilcaster::media::gpu
