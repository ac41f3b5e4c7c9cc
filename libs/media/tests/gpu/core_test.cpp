// Device, kernel text and buffer slots, and the read-back's failure handling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>

#include "gpu/device_context.hpp"
#include "gpu/kernels.hpp"
#include "gpu/workspace.hpp"
#include "veilcaster/media/gpu/compositor.hpp"
#include "gpu_fixture.hpp"

namespace veilcaster::media::gpu {
namespace {

using testing::compositor;

// A section starts on the line after its marker and ends just before the next marker or at the end
// of the text. So "two" gives "D" with no line end, and "// head", which stands before the first
// marker, lands in no section.
TEST(KernelText, SectionRunsToTheNextMarker) {
  const std::string text = "// head\n//@ prelude\nA\n//@ one\nB\nC\n//@ two\nD";
  EXPECT_EQ(shader_section(text, "prelude"), "A\n");
  EXPECT_EQ(shader_section(text, "one"), "B\nC\n");
  EXPECT_EQ(shader_section(text, "two"), "D");
  // The module source is the prelude, one extra line end, then the section: "A\n" + "\n" +
  // "B\nC\n".
  EXPECT_EQ(kernel_module_source(text, "one"), "A\n\nB\nC\n");
  try {
    (void)shader_section(text, "three");
    // Reached only if the lookup returns. An exception of another type is not caught below and
    // fails the test through gtest.
    ADD_FAILURE() << "a missing section must not pass";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Shader-Abschnitt 'three' fehlt");
  }
}

TEST(KernelText, CarriageReturnLineEndsBuildTheSameKernels) {
  const std::string crlf = std::regex_replace(std::string(compositor_glsl), std::regex("\n"), "\r\n");
  // If the replacement changed nothing, the loop below would compare each kernel with itself and
  // prove nothing.
  ASSERT_NE(crlf, compositor_glsl);
  for (KernelName kernel : all_kernels) {
    const auto name = kernel_section_name(kernel);
    auto lf = compile_kernel(compositor_glsl, name);
    auto cr = compile_kernel(crlf, name);
    ASSERT_TRUE(lf.has_value()) << name << ": " << lf.error().message();
    ASSERT_TRUE(cr.has_value()) << name << ": " << cr.error().message();
    // The compiled results must be equal, not merely both valid, so line ends may not influence
    // what a kernel compiles to.
    EXPECT_EQ(*lf, *cr) << name;
  }
  // Compiling alone does not touch the device; this takes the CRLF text one step further, to a
  // kernel built on it. Both the result and the handle inside it must be set.
  auto built = build_kernel(compositor().kernels().context()->device(), crlf, KernelName::Composite);
  EXPECT_TRUE(built.has_value() && *built);
}

TEST(KernelText, CompileErrorCarriesTheCompilerLog) {
  // Both sections exist, so the section lookup succeeds and the failure has to come from the
  // compiler, whose log names the undeclared identifier.
  const std::string broken = "//@ prelude\n#version 450\n//@ ingest\nvoid main() { undefined_name = 1; }\n";
  auto built = compile_kernel(broken, "ingest");
  ASSERT_FALSE(built.has_value());
  EXPECT_NE(built.error().message().find("undefined_name"), std::string::npos) << built.error().message();
}

TEST(Device, InfoNamesTheDeviceAndVulkan) {
  const std::string& info = compositor().info();
  EXPECT_TRUE(info.ends_with(" · Vulkan")) << info;
  // The suffix alone would satisfy the check above; the string must have something in front of it.
  EXPECT_GT(info.size(), std::string(" · Vulkan").size());
}

TEST(Device, NoUsableDeviceIsReported) {
  const char* previous = std::getenv("VK_ICD_FILENAMES");
  // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards `previous`
  // is only tested for null, never read through.
  const std::string saved = previous ? previous : "";
  // The Vulkan loader takes its driver manifests from this variable, so a path that does not exist
  // leaves it without a driver.
  setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
  auto ctx = DeviceContext::create();
  // The environment is restored before the first ASSERT, because a failing ASSERT leaves the test
  // at once and later tests in this process would find no driver. A variable that was unset is
  // removed again, not set to an empty string.
  if (previous) {
    setenv("VK_ICD_FILENAMES", saved.c_str(), 1);
  } else {
    unsetenv("VK_ICD_FILENAMES");
  }
  ASSERT_FALSE(ctx.has_value());
  EXPECT_TRUE(ctx.error().message().starts_with("Keine GPU gefunden: ")) << ctx.error().message();
}

// No frame waits for a pipeline to compile: the device builds them all, so the first frame in
// each style, each cover and each pass draws with what is there.
TEST(Device, NoCompositeBuildsAPipeline) {
  auto created = Compositor::create();  // fresh: it has drawn nothing yet
  ASSERT_TRUE(created) << created.error().full();
  Compositor& fresh = **created;
  const DeviceContext& device = *fresh.kernels().context();
  // The count is taken before the first ingest, so a pipeline built during upload would show up
  // below as well.
  const std::size_t built = device.pipelines_built();
  ASSERT_GT(built, kernel_count);
  const auto grey = [](std::uint32_t x, std::uint32_t y) {
    return testing::Rgb{static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5), 90};
  };
  // 2 x 2 pixels of 4 bytes make the 16 bytes.
  ASSERT_TRUE(fresh.set_overlay_image(OverlayImage{2, 2, std::vector<std::uint8_t>(16, 200)}));
  // A width of 64 takes the picture passes and the tiles; 68 is shaded block by block.
  for (std::uint32_t width : {64U, 68U}) {
    auto ingested = fresh.ingest(testing::rgba_frame(width, 32, grey), width, 32, std::nullopt);
    ASSERT_TRUE(ingested) << ingested.error().full();
    for (std::uint8_t style = 0; style < 4; ++style) {
      // Cover 0 draws the rectangle alone, 1 adds `full` and 2 adds `blackout`. With two widths
      // and four styles that makes 24 composites.
      for (int cover = 0; cover < 3; ++cover) {
        CompositeParams params;
        params.style = style;
        params.rects = {{0.1F, 0.1F, 0.3F, 0.4F}};
        params.full = cover == 1;
        params.blackout = cover == 2;
        auto out = fresh.composite(*ingested->frame, params);
        ASSERT_TRUE(out) << out.error().full();
        // The count does not go back down, so after one late build the later combinations fail
        // too. The first one reported is the one that built the pipeline.
        EXPECT_EQ(device.pipelines_built(), built)
            << "width " << width << ", style " << int{style} << ", cover " << cover << " built a pipeline";
      }
    }
  }
}

// Runs sequences of requests, each on fresh slots, and checks capacity and buffer identity after
// each step. One byte above a step takes a whole further step: slot_step + 1 gives 2 * slot_step.
// The later request for 10 bytes keeps the larger buffers.
TEST(KernelBuffers, GrowInMebibyteStepsAndNeverShrink) {
  struct Step {
    std::uint64_t request;
    std::uint64_t capacity;
    // Whether this request must hand out a different storage buffer than the last non-empty one.
    // At the start there is none, so the first real buffer counts as new.
    bool new_buffers;
  };
  const std::vector<std::vector<Step>> cases = {
      {{1'048'577, 2 * slot_step, true}, {1'500'000, 2 * slot_step, false}, {10, 2 * slot_step, false}},
      {{slot_step, slot_step, true}, {slot_step + 1, 2 * slot_step, true}},
      {{0, 0, false}, {1, slot_step, true}},
  };
  auto ctx = compositor().kernels().context();
  for (const auto& steps : cases) {
    KernelBufferSlots slots;
    // Owning the previous buffer keeps it alive, so a replacement cannot get the same address and
    // pass for the old one.
    std::shared_ptr<GpuBuffer> before;
    for (const Step& step : steps) {
      auto buffers = kernel_buffers(ctx, slots, slot_lines, step.request);
      ASSERT_TRUE(buffers.has_value());
      EXPECT_EQ(slots[slot_lines].capacity, step.capacity) << step.request;
      // A request of 0 on a fresh slot allocates nothing, so there is no storage to ask for its
      // size below.
      if (step.capacity == 0) {
        EXPECT_FALSE(buffers->storage) << "no zero-size buffer";
        continue;
      }
      EXPECT_EQ(buffers->storage->size(), step.capacity);
      EXPECT_EQ(buffers->read_back->size(), step.capacity);
      EXPECT_EQ(buffers->storage != before, step.new_buffers) << step.request;
      before = buffers->storage;
    }
    // Growing one slot must leave the others untouched.
    for (std::size_t other = 0; other < slot_count; ++other) {
      if (other != slot_lines) {
        EXPECT_EQ(slots[other].capacity, 0U);
      }
    }
  }
}

// A copy of the kernels shares the device context but gets its own workspace. Growing a slot
// through the first copy must leave the second copy's slot at 0; shared slots would show slot_step
// in both.
TEST(KernelCopies, ShareTheDeviceAndOwnTheirSlots) {
  GpuKernels first(compositor().kernels());
  GpuKernels second(first);
  EXPECT_EQ(first.context(), second.context());
  auto a = first.workspace();
  auto b = second.workspace();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  ASSERT_TRUE(kernel_buffers(first.context(), (*a)->slots(), slot_sig, 100).has_value());
  EXPECT_EQ((*a)->slots()[slot_sig].capacity, slot_step);
  EXPECT_EQ((*b)->slots()[slot_sig].capacity, 0U);
}

// A read-back that fails leaves the slots and call objects usable: the next call works.
TEST(ReadBack, FailedWaitIsReportedAndTheNextCallWorks) {
  struct Case {
    // Returned in place of the real fence wait, so the device itself is never lost and can serve
    // the next call.
    VkResult wait_result;
    const char* error;
  };
  const Case cases[] = {{VK_TIMEOUT, "GPU-Lesen: Zeit abgelaufen"},
                        {VK_ERROR_DEVICE_LOST, "GPU: VK_ERROR_DEVICE_LOST"}};
  auto frame = testing::rgba_frame(64, 32, [](std::uint32_t x, std::uint32_t y) {
    return testing::Rgb{static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 7), 90};
  });
  auto staged = testing::ingest_same_size(frame);
  ASSERT_TRUE(staged);
  // The reference picture, drawn before any wait is made to fail.
  auto expected = compositor().composite(*staged, CompositeParams{});
  ASSERT_TRUE(expected.has_value());

  for (const Case& c : cases) {
    Workspace& ws = compositor().workspace();
    // Only the first wait fails; later waits go to the real fence.
    int failures_left = 1;
    ws.set_fence_wait([&](VkDevice device, VkFence fence, std::uint64_t timeout) {
      if (failures_left-- > 0) return c.wait_result;
      return vkWaitForFences(device, 1, &fence, VK_TRUE, timeout);
    });
    auto failed = compositor().composite(*staged, CompositeParams{});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), c.error);
    auto next = compositor().composite(*staged, CompositeParams{});
    ASSERT_TRUE(next.has_value()) << next.error().message();
    // Comparing the bytes, not just success, also catches leftovers of the failed call in the
    // reused buffers.
    EXPECT_EQ(std::vector<std::uint8_t>((*next)->data().begin(), (*next)->data().end()),
              std::vector<std::uint8_t>((*expected)->data().begin(), (*expected)->data().end()));
    // The hook above refers to `c` and `failures_left`, which end with this iteration, while the
    // workspace belongs to the compositor shared by the whole test program.
    ws.set_fence_wait([](VkDevice device, VkFence fence, std::uint64_t timeout) {
      return vkWaitForFences(device, 1, &fence, VK_TRUE, timeout);
    });
  }
}

// A call whose wait timed out stays parked, holding its buffers, until the GPU is done with
// it; a slot that grows meanwhile gets new buffers and the parked call keeps the old ones.
TEST(ReadBack, TimedOutCallKeepsItsBuffersUntilItsFenceSignals) {
  auto staged = testing::ingest_same_size(testing::rgba_frame(
      256, 128, [](std::uint32_t x, std::uint32_t) { return testing::Rgb{static_cast<std::uint8_t>(x), 0, 0}; }));
  ASSERT_TRUE(staged);
  // A copy has its own workspace, so the slots and the calls in flight counted below belong to
  // this test alone.
  GpuKernels kernels(compositor().kernels());
  auto ws = kernels.workspace();
  ASSERT_TRUE(ws.has_value());
  (*ws)->set_fence_wait([](VkDevice, VkFence, std::uint64_t) { return VK_TIMEOUT; });
  auto failed = run_text_kernel(kernels, *staged, 256, 128, 1.0F);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "GPU-Lesen: Zeit abgelaufen");
  // A weak pointer watches the old buffer without keeping it alive; an owning one would make the
  // expiry check at the end fail.
  std::weak_ptr<GpuBuffer> old_storage = (*ws)->slots()[slot_text].storage;

  (*ws)->set_fence_wait([](VkDevice device, VkFence fence, std::uint64_t timeout) {
    return vkWaitForFences(device, 1, &fence, VK_TRUE, timeout);
  });
  // 2 MiB instead of 128 KiB: the slot is replaced.
  auto bigger = run_text_kernel(kernels, *staged, 1024, 512, 4.0F);
  ASSERT_TRUE(bigger.has_value()) << bigger.error().message();
  EXPECT_EQ((*ws)->slots()[slot_text].capacity, 2 * slot_step);
  // The centre of output column 42 is 42.5 / 4 = 10.625, inside source column 10, whose red value
  // is 10. Red depends on the column only, so the row does not matter.
  EXPECT_NEAR((*bigger)[4 * (40 * 1024 + 42)], 10, 1);  // output column 42 shows source column 10
  EXPECT_NE((*ws)->slots()[slot_text].storage, old_storage.lock());
  // The second call waited for the queue, so the first is done; the next call recycles it.
  ASSERT_TRUE(run_text_kernel(kernels, *staged, 8, 8, 1.0F).has_value());
  // With the parked call recycled nothing holds the old buffer any more, which the next check
  // confirms.
  EXPECT_EQ((*ws)->calls_in_flight(), 0U);
  EXPECT_TRUE(old_storage.expired());
}

}  // namespace
}  // namespace veilcaster::media::gpu
