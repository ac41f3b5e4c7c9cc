// Kernels compiled from their text at run time by shaderc. The Windows build, which has no
// shaderc, embeds the kernels compiled at build time instead (windows/media/).
#include <memory>
#include <type_traits>

#include <fmt/format.h>
#include <shaderc/shaderc.h>

#include "gpu/kernels.hpp"

namespace veilcaster::media::gpu {

// Builds the full module text first and compiles that. Each failure returns an error naming the
// kernel, and on success the caller owns a copy of the SPIR-V words.
core::Result<std::vector<std::uint32_t>> compile_kernel(std::string_view text, std::string_view name) {
  const std::string source = kernel_module_source(text, name);
  const std::string file_name = fmt::format("{}.comp", name);
  using Compiler = std::unique_ptr<std::remove_pointer_t<shaderc_compiler_t>, decltype(&shaderc_compiler_release)>;
  using Options =
      std::unique_ptr<std::remove_pointer_t<shaderc_compile_options_t>, decltype(&shaderc_compile_options_release)>;
  using Output =
      std::unique_ptr<std::remove_pointer_t<shaderc_compilation_result_t>, decltype(&shaderc_result_release)>;
  // The handles are released in reverse order of declaration, so the result goes first, then the
  // options, then the compiler. A null handle skips its release function.
  Compiler compiler(shaderc_compiler_initialize(), shaderc_compiler_release);
  Options options(shaderc_compile_options_initialize(), shaderc_compile_options_release);
  if (!compiler || !options) return core::fail(fmt::format("Kernel '{}': shaderc nicht verfügbar", name));
  shaderc_compile_options_set_target_env(options.get(), shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_1);
  shaderc_compile_options_set_optimization_level(options.get(), shaderc_optimization_level_zero);
  // The source goes in with its length, and file_name only labels the compiler's messages.
  Output output(shaderc_compile_into_spv(compiler.get(), source.data(), source.size(), shaderc_compute_shader,
                                         file_name.c_str(), "main", options.get()),
                shaderc_result_release);
  if (!output || shaderc_result_get_compilation_status(output.get()) != shaderc_compilation_status_success) {
    // The message belongs to output, so it is formatted into the error before output is released.
    const char* log = output ? shaderc_result_get_error_message(output.get()) : "";
    return core::fail(fmt::format("Kernel '{}' lässt sich nicht übersetzen: {}", name, log));
  }
  // shaderc reports the length in bytes while SPIR-V is a stream of 32-bit words, so 1024 bytes
  // give 256 words.
  const auto* words = reinterpret_cast<const std::uint32_t*>(shaderc_result_get_bytes(output.get()));
  return std::vector<std::uint32_t>(words, words + shaderc_result_get_length(output.get()) / 4);
}

}  // namespace veilcaster::media::gpu
