/*
 * Builds a list of compute pipelines once each, on helper threads or on the thread that asks
 * first. Pipelines and shader modules sit in slots that move from Waiting to Building to Done
 * under one mutex; whoever finds a slot Waiting claims it, works with the mutex released, then
 * stores the result and wakes the waiters. Jobs of the same kernel thereby share a single compile.
 * A slot stays unchanged once Done, so references handed out hold while this object lives.
 */
#include "gpu/pipeline_builds.hpp"

#include "gpu/device_context.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"

namespace veilcaster::media::gpu {

// pipelines_ takes its size from the member jobs_, as the parameter has been moved from; this
// relies on jobs_ being declared before pipelines_.
PipelineBuilds::PipelineBuilds(VkDevice device, std::string_view kernel_text, std::vector<PipelineJob> jobs,
                               unsigned helpers)
    : device_(device),
      kernel_text_(kernel_text),
      jobs_(std::move(jobs)),
      modules_(kernel_count),
      pipelines_(jobs_.size()) {
  for (unsigned t = 0; t < helpers; ++t) {
    try {
      helpers_.emplace_back([this] { run_helper(); });
    } catch (const std::system_error&) {
      break;  // fewer helpers: whoever asks for a pipeline builds it
    }
  }
}

PipelineBuilds::~PipelineBuilds() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The mutex must be free here, as helpers need it to see stopping_ or to finish a build.
  helpers_.clear();  // joins
}

// The module of `kernel`: compiled here when nobody has begun it, else waited for. Null on a
// failed compile, with the compiler's text in `failure`.
const std::vector<std::uint32_t>* PipelineBuilds::module_of(KernelName kernel, std::string& failure) {
  ModuleSlot& slot = modules_[static_cast<std::size_t>(kernel)];
  std::unique_lock lock(mutex_);
  if (slot.stage == Stage::Waiting) {
    slot.stage = Stage::Building;
    lock.unlock();
    // Compiling without the lock lets other threads claim further slots meanwhile.
    auto compiled = core::call_guarded([&] { return compile_kernel(kernel_text_, kernel_section_name(kernel)); });
    lock.lock();
    slot.spirv.emplace(std::move(compiled));
    slot.stage = Stage::Done;
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return slot.stage == Stage::Done; });
  if (!*slot.spirv) {
    failure = slot.spirv->error().full();
    return nullptr;
  }
  return &**slot.spirv;
}

Kernel PipelineBuilds::build(const PipelineJob& job) {
  std::string failure;
  const std::vector<std::uint32_t>* spirv = module_of(job.kernel, failure);
  if (spirv == nullptr) return Kernel(job.kernel, std::move(failure));
  auto built = core::call_guarded(
      [&] { return build_kernel_from_spirv(device_, *spirv, job.kernel, job.style, job.pass); });
  if (!built) {
    VC_LOG_ERROR(log_target, "{:#}", built.error());
    return Kernel(job.kernel, built.error().full());
  }
  return std::move(*built);
}

const Kernel& PipelineBuilds::get(std::size_t index) {
  // An index past the jobs throws std::out_of_range.
  PipelineSlot& slot = pipelines_.at(index);
  std::unique_lock lock(mutex_);
  if (slot.stage == Stage::Waiting) {
    slot.stage = Stage::Building;
    lock.unlock();
    Kernel kernel = build(jobs_[index]);
    lock.lock();
    slot.kernel = std::move(kernel);
    slot.stage = Stage::Done;
    // A failed build leaves an empty kernel that is Done too, but not counted.
    if (slot.kernel) ++built_;
    changed_.notify_all();
  }
  changed_.wait(lock, [&] { return slot.stage == Stage::Done; });
  return slot.kernel;
}

void PipelineBuilds::wait_for_all() {
  for (std::size_t i = 0; i < jobs_.size(); ++i) (void)get(i);
}

std::size_t PipelineBuilds::built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

void PipelineBuilds::run_helper() {
  core::set_current_thread_name("veilcaster-gpu-build");
  for (;;) {
    std::size_t next = jobs_.size();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      for (std::size_t i = 0; i < jobs_.size(); ++i) {
        if (pipelines_[i].stage == Stage::Waiting) {
          next = i;
          break;
        }
      }
    }
    // No job is Waiting any more; those still Building belong to other threads, so this helper can
    // end.
    if (next == jobs_.size()) return;
    (void)get(next);  // another thread may have claimed it meanwhile: then this waits for it
  }
}

}  // namespace veilcaster::media::gpu
