/*
 * Turns sections of one shader text into Vulkan compute pipelines. A kernel's enum value selects
 * both its section name and its binding table; the prelude and that section form the module
 * source, and the compiled SPIR-V is combined with a descriptor set layout made from the table.
 * The resulting Kernel owns the pipeline and both layouts and releases them on destruction, so the
 * device must outlive it. Tables and shader sections have to agree, since the layouts come from
 * the tables alone.
 */
#include "gpu/kernels.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "gpu/vk_error.hpp"

namespace veilcaster::media::gpu {
namespace {

constexpr auto sampled = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
constexpr auto storage_image = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
constexpr auto uniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr auto storage = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
constexpr auto sampler = VK_DESCRIPTOR_TYPE_SAMPLER;

// Position in these tables means nothing, and the binding numbers may have gaps: sig uses 0, 1, 2
// and 4, downsample leaves out 2. Where a kernel has a sampler it sits at 3, apart from the
// sampled images.
constexpr KernelBinding ingest_bindings[] = {{0, sampled}, {1, storage_image}, {2, uniform}, {3, sampler}};
constexpr KernelBinding detect_bindings[] = {{0, sampled}, {1, storage}, {2, uniform}, {3, sampler}};
constexpr KernelBinding classify_bindings[] = {{0, sampled}, {1, storage}, {2, uniform}, {3, sampler}, {4, storage}};
constexpr KernelBinding text_bindings[] = {{0, sampled}, {1, storage}, {2, uniform}, {3, sampler}};
constexpr KernelBinding lines_bindings[] = {{0, sampled}, {1, storage}, {2, uniform},
                                            {3, sampler}, {4, storage}, {5, storage}};
constexpr KernelBinding sig_bindings[] = {{0, sampled}, {1, storage}, {2, uniform}, {4, storage}};
constexpr KernelBinding downsample_bindings[] = {{0, sampled}, {1, storage_image}, {3, sampler}};
constexpr KernelBinding blur_bindings[] = {{0, sampled}, {1, storage_image}, {2, uniform}};
constexpr KernelBinding composite_bindings[] = {{0, sampled}, {1, sampled}, {2, sampled}, {3, sampler},
                                                {4, storage}, {5, storage}, {6, storage}, {7, storage}};

constexpr std::string_view marker = "//@ ";

std::string normalise_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF goes; a lone CR, or one at the very end of the text, stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string_view kernel_section_name(KernelName kernel) {
  switch (kernel) {
    case KernelName::Ingest: return "ingest";
    case KernelName::Detect: return "detect";
    case KernelName::Classify: return "classify";
    case KernelName::Text: return "text";
    case KernelName::Lines: return "lines";
    case KernelName::Sig: return "sig";
    case KernelName::Downsample: return "downsample";
    case KernelName::Blur: return "blur";
    case KernelName::Composite: return "composite";
  }
  // Reached only by a value outside the enumeration, since the switch covers the nine kernels.
  return "";
}

std::span<const KernelBinding> kernel_bindings(KernelName kernel) {
  switch (kernel) {
    case KernelName::Ingest: return ingest_bindings;
    case KernelName::Detect: return detect_bindings;
    case KernelName::Classify: return classify_bindings;
    case KernelName::Text: return text_bindings;
    case KernelName::Lines: return lines_bindings;
    case KernelName::Sig: return sig_bindings;
    case KernelName::Downsample: return downsample_bindings;
    case KernelName::Blur: return blur_bindings;
    case KernelName::Composite: return composite_bindings;
  }
  return {};
}

std::string shader_section(std::string_view text, std::string_view name) {
  // The line feed makes the name match whole, so a search for "text" passes over a longer name
  // that starts with it; it also means CR LF text must be normalised first. For "blur" the head is
  // 4 + 4 + 1 = 9 characters, so a head at offset 0 puts begin at 9.
  const std::string head = fmt::format("{}{}\n", marker, name);
  const std::size_t at = text.find(head);
  if (at == std::string_view::npos) throw std::logic_error(fmt::format("Shader-Abschnitt '{}' fehlt", name));
  const std::size_t begin = at + head.size();
  // The marker ends the section wherever it stands, not just at a line start, so a section's body
  // must not contain it.
  const std::size_t end = text.find(marker, begin);
  return std::string(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

std::string kernel_module_source(std::string_view text, std::string_view name) {
  // The normalised copy has to outlive both lookups, which view it; they return strings of their
  // own.
  const std::string normalised = normalise_line_ends(text);
  return shader_section(normalised, "prelude") + "\n" + shader_section(normalised, name);
}

Kernel::Kernel(VkDevice device, KernelName name, VkDescriptorSetLayout set_layout, VkPipelineLayout layout,
               VkPipeline pipeline)
    : device_(device), name_(name), set_layout_(set_layout), layout_(layout), pipeline_(pipeline) {}

// The source ends up with a null device, which turns its destroy() into a no-op, so the handles
// are released once. Its name stays readable.
Kernel::Kernel(Kernel&& other) noexcept
    : device_(std::exchange(other.device_, VK_NULL_HANDLE)),
      name_(other.name_),
      set_layout_(std::exchange(other.set_layout_, VK_NULL_HANDLE)),
      layout_(std::exchange(other.layout_, VK_NULL_HANDLE)),
      pipeline_(std::exchange(other.pipeline_, VK_NULL_HANDLE)) {}

Kernel& Kernel::operator=(Kernel&& other) noexcept {
  if (this != &other) {
    // The old handles go first. destroy() resets only the device, and the exchanges below
    // overwrite the stale layout and pipeline fields.
    destroy();
    device_ = std::exchange(other.device_, VK_NULL_HANDLE);
    name_ = other.name_;
    set_layout_ = std::exchange(other.set_layout_, VK_NULL_HANDLE);
    layout_ = std::exchange(other.layout_, VK_NULL_HANDLE);
    pipeline_ = std::exchange(other.pipeline_, VK_NULL_HANDLE);
  }
  return *this;
}

Kernel::~Kernel() { destroy(); }

void Kernel::destroy() {
  if (device_ == VK_NULL_HANDLE) return;
  // Each handle is tested by itself because a build that fails midway leaves a Kernel with layouts
  // but no pipeline.
  if (pipeline_) vkDestroyPipeline(device_, pipeline_, nullptr);
  if (layout_) vkDestroyPipelineLayout(device_, layout_, nullptr);
  if (set_layout_) vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
  device_ = VK_NULL_HANDLE;
}

core::Result<Kernel> build_kernel(VkDevice device, std::string_view text, KernelName kernel, std::uint32_t style,
                                  CompositePass pass) {
  // Compiles anew on each call; a caller that wants several styles or passes of one kernel can
  // compile once and use build_kernel_from_spirv.
  auto spirv = compile_kernel(text, kernel_section_name(kernel));
  if (!spirv) return core::fail(std::move(spirv.error()));
  return build_kernel_from_spirv(device, *spirv, kernel, style, pass);
}

core::Result<Kernel> build_kernel_from_spirv(VkDevice device, std::span<const std::uint32_t> spirv, KernelName kernel,
                                             std::uint32_t style, CompositePass pass) {
  const std::string_view name = kernel_section_name(kernel);

  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (const KernelBinding& b : kernel_bindings(kernel)) {
    bindings.push_back({b.binding, b.type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
  }
  VkDescriptorSetLayoutCreateInfo set_info{};
  set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  set_info.bindingCount = static_cast<std::uint32_t>(bindings.size());
  set_info.pBindings = bindings.data();
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  if (VkResult r = vkCreateDescriptorSetLayout(device, &set_info, nullptr, &set_layout); r != VK_SUCCESS) {
    return core::fail(vk_error(fmt::format("Kernel '{}'", name), r));
  }
  VkPipelineLayoutCreateInfo layout_info{};
  layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layout_info.setLayoutCount = 1;
  layout_info.pSetLayouts = &set_layout;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  if (VkResult r = vkCreatePipelineLayout(device, &layout_info, nullptr, &layout); r != VK_SUCCESS) {
    // Nothing owns the set layout yet, so this path must release it by hand; later failures leave
    // that to the destructor of result.
    vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
    return core::fail(vk_error(fmt::format("Kernel '{}'", name), r));
  }
  // From here on the Kernel object owns what exists.
  Kernel result(device, kernel, set_layout, layout, VK_NULL_HANDLE);

  VkShaderModuleCreateInfo module_info{};

  module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan wants the size in bytes, not in 32-bit words.
  module_info.codeSize = spirv.size_bytes();
  module_info.pCode = spirv.data();
  VkShaderModule module = VK_NULL_HANDLE;
  if (VkResult r = vkCreateShaderModule(device, &module_info, nullptr, &module); r != VK_SUCCESS) {
    return core::fail(vk_error(fmt::format("Kernel '{}'", name), r));
  }
  VkComputePipelineCreateInfo pipeline_info{};
  pipeline_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  pipeline_info.stage = {};
  pipeline_info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  pipeline_info.stage.module = module;
  pipeline_info.stage.pName = "main";
  // Constant id 0 reads style at offset 0 and id 1 reads pass at offset 4, so style 1 with Tiles
  // gives {1, 2}. These locals must live until the pipeline call, which reads them through
  // pointers.
  const std::uint32_t constants[] = {style, static_cast<std::uint32_t>(pass)};
  const VkSpecializationMapEntry entries[] = {{0, 0, sizeof(std::uint32_t)},
                                              {1, sizeof(std::uint32_t), sizeof(std::uint32_t)}};
  const VkSpecializationInfo specialization{2, entries, sizeof(constants), constants};
  if (kernel == KernelName::Composite) pipeline_info.stage.pSpecializationInfo = &specialization;
  pipeline_info.layout = layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkResult r = vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline);
  // The module is needed only while the pipeline is being created, so it goes before the result
  // check and neither outcome leaks it.
  vkDestroyShaderModule(device, module, nullptr);
  if (r != VK_SUCCESS) return core::fail(vk_error(fmt::format("Kernel '{}'", name), r));
  result.pipeline_ = pipeline;
  return result;
}

}  // namespace veilcaster::media::gpu
