// The kernels compiled at build time: every kernel of the built-in text is there and builds a
// pipeline (also from the same text with CR LF line ends), and any other text is refused.

#include <gtest/gtest.h>

#include <regex>

#include "gpu/device_context.hpp"
#include "gpu/gpu_fixture.hpp"
#include "gpu/kernels.hpp"

namespace veilcaster::media::gpu {
namespace {

using testing::compositor;

TEST(PrebuiltKernels, TheBuiltInTextInEitherLineEndsGivesEveryKernel) {
  const std::string crlf = std::regex_replace(std::string(compositor_glsl), std::regex("\n"), "\r\n");
  for (KernelName kernel : all_kernels) {
    const auto name = kernel_section_name(kernel);
    auto lf = compile_kernel(compositor_glsl, name);
    auto cr = compile_kernel(crlf, name);
    ASSERT_TRUE(lf.has_value()) << name << ": " << lf.error().message();
    ASSERT_TRUE(cr.has_value()) << name << ": " << cr.error().message();
    EXPECT_EQ(*lf, *cr) << name;
    EXPECT_EQ(lf->front(), 0x07230203u) << name << " is no SPIR-V module";
  }
  auto built = build_kernel(compositor().kernels().context()->device(), crlf, KernelName::Composite);
  EXPECT_TRUE(built.has_value() && *built);
}

TEST(PrebuiltKernels, AnEditedKernelTextIsRefusedWithTheReason) {
  const std::string edited = "//@ prelude\n#version 450\n//@ ingest\nvoid main() { undefined_name = 1; }\n";
  auto built = compile_kernel(edited, "ingest");
  ASSERT_FALSE(built.has_value());
  EXPECT_NE(built.error().message().find("eingebauten Kernel"), std::string::npos) << built.error().message();
}

}  // namespace
}  // namespace veilcaster::media::gpu
