#pragma once
// The device's pipelines, built in the background from the moment the device exists. Helper
// threads build them in a fixed order, what a first frame draws with first; a thread that asks
// for a pipeline no helper has begun builds it itself, and one that asks for a pipeline being
// built waits for it. So the device is ready at once, the first frame waits only for its own
// pipelines, and each pipeline is built exactly once.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/kernels.hpp"

namespace veilcaster::media::gpu {

// One pipeline: a kernel and, for the composite kernel, its STYLE and PASS.
struct PipelineJob {
  KernelName kernel;
  std::uint32_t style = 0;
  CompositePass pass = CompositePass::Grid;
};

class PipelineBuilds {
 public:
  // Starts `helpers` threads building `jobs` in their order from `kernel_text` (kept by copy).
  PipelineBuilds(VkDevice device, std::string_view kernel_text, std::vector<PipelineJob> jobs, unsigned helpers);
  PipelineBuilds(const PipelineBuilds&) = delete;
  PipelineBuilds& operator=(const PipelineBuilds&) = delete;
  // Lets the helpers finish the build each is in and joins them.
  ~PipelineBuilds();

  // The pipeline of job `index`, built if need be. A failed build gives an empty Kernel that
  // carries the failure (dispatching it fails with that text).
  const Kernel& get(std::size_t index);
  // Waits until every job is built (or failed); builds the ones no helper has begun.
  void wait_for_all();
  // Pipelines built so far.
  std::size_t built() const;

 private:
  enum class Stage : std::uint8_t { Waiting, Building, Done };
  struct ModuleSlot {
    Stage stage = Stage::Waiting;
    std::optional<core::Result<std::vector<std::uint32_t>>> spirv;
  };
  struct PipelineSlot {
    Stage stage = Stage::Waiting;
    Kernel kernel;
  };

  const std::vector<std::uint32_t>* module_of(KernelName kernel, std::string& failure);
  Kernel build(const PipelineJob& job);
  void run_helper();

  VkDevice device_;
  std::string kernel_text_;
  std::vector<PipelineJob> jobs_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ModuleSlot> modules_;  // by kernel
  std::vector<PipelineSlot> pipelines_;  // by job
  std::size_t built_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> helpers_;  // last: joined before the slots go
};

}  // namespace veilcaster::media::gpu
