// The window's renderer: Qt Quick's software backend where only a software OpenGL exists,
// unless the user chose a backend.
#include "shell/scene_backend.hpp"

#include <gtest/gtest.h>

namespace veilcaster {
namespace {

TEST(SceneBackend, SoftwareWhereOnlyASoftwareRendererExists) {
  using V = std::optional<std::string_view>;
  struct Case {
    V quick, rhi, renderer;
    bool software;
  };
  const Case cases[] = {
      {{}, {}, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {{}, {}, "softpipe", true},
      {{}, {}, "Software Rasterizer", true},
      {{}, {}, {}, true},  // no OpenGL at all
      {{}, {}, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {{}, {}, "NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"software", {}, "llvmpipe (LLVM 15.0.6, 256 bits)", false},  // Qt follows the variable itself
      {"rhi", {}, "llvmpipe (LLVM 15.0.6, 256 bits)", false},
      {{}, "vulkan", "llvmpipe (LLVM 15.0.6, 256 bits)", false},
      {"", {}, "llvmpipe (LLVM 15.0.6, 256 bits)", true},  // an empty variable chooses nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(use_software_scene(c.quick, c.rhi, c.renderer), c.software)
        << c.quick.value_or("-") << " " << c.rhi.value_or("-") << " " << c.renderer.value_or("-");
  }
}

}  // namespace
}  // namespace veilcaster
