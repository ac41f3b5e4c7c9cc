#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>

#include <fmt/format.h>
#include <onnxruntime_cxx_api.h>

#include "session_lock.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/detect/session.hpp"

namespace veilcaster::detect {
namespace {

// Layout optimisations and below; the full level (99) is not wanted.
constexpr auto optimization_level = static_cast<GraphOptimizationLevel>(3);

// The process-wide runtime environment, created by the first session creation under the
// session lock. It is never destroyed: sessions on detached worker threads may still exist
// while the process runs its static destructors at exit, and every session needs its
// environment alive.
class Environment {
 public:
  Ort::Env* get() { return created_ ? std::launder(reinterpret_cast<Ort::Env*>(storage_)) : nullptr; }
  Ort::Env& create() {
    auto* env = new (storage_) Ort::Env(ORT_LOGGING_LEVEL_WARNING, "veilcaster");
    created_ = true;
    return *env;
  }

 private:
  alignas(Ort::Env) unsigned char storage_[sizeof(Ort::Env)];
  bool created_ = false;
};

Environment& environment() {
  static Environment environment;
  return environment;
}

Ort::SessionOptions session_options(bool cpu_mode, const std::vector<FreeDimensionOverride>& overrides,
                                    InputShapes shapes) {
  Ort::SessionOptions options;
  for (const auto& override : overrides) {
    Ort::ThrowOnError(Ort::GetApi().AddFreeDimensionOverrideByName(options, override.name.c_str(), override.value));
  }
  options.SetGraphOptimizationLevel(optimization_level);
  bool on_cpu = cpu_mode;
  // Idle pool threads block instead of spinning: the sessions of the checks share the cores
  // with each other and with the compositor, and a spinning pool takes them from the one that
  // has work.
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  options.AddConfigEntry("session.inter_op.allow_spinning", "0");
  // The memory plan is made per input shape and kept with the arena room it took for every
  // shape met: with shapes that vary, the session would keep growing with each new one.
  if (shapes == InputShapes::Varying) options.DisableMemPattern();
  if (!cpu_mode) {
    options.SetExecutionMode(ORT_SEQUENTIAL);
    options.DisableMemPattern();
    // There is no GPU provider on every system; without it the session runs on the CPU.
    try {
      options.AppendExecutionProvider("DML", {{"device_id", "0"}});
    } catch (const Ort::Exception&) {
      // Without the GPU provider the processor does the work: it gets the threads the CPU mode
      // gives it, not the two that only feed a GPU.
      on_cpu = true;
    }
  }
  options.SetIntraOpNumThreads(intra_op_threads(on_cpu, core::platform::processor_count()));
  return options;
}

}  // namespace

bool cpu_mode_requested() { return std::getenv("VEILCASTER_CPU") != nullptr; }

std::mutex& session_lock() {
  // Never destroyed, like the environment: a worker may create a session while the process exits.
  static std::mutex& lock = *new std::mutex;
  return lock;
}

int intra_op_threads(bool cpu_mode, unsigned processors) {
  if (!cpu_mode) return 2;
  if (processors == 0) return 4;
  return static_cast<int>(std::clamp(processors / 2, 2U, 8U));
}

struct RunStop::Impl {
  std::atomic<bool> requested{false};
  // Absent only when the runtime could not make the options; runs then end at their start alone.
  std::optional<Ort::RunOptions> options;
  // Set when the runtime's flag could not be lifted: runs then go without the options, since
  // the flag would end every one of them.
  std::atomic<bool> stuck{false};
};

RunStop::RunStop() : impl_(std::make_unique<Impl>()) {
  try {
    impl_->options.emplace();
    // A run's failure comes back as its result and goes to our own log; the runtime's copy on
    // the standard error would repeat it, and a stopped run is no error.
    impl_->options->SetRunLogSeverityLevel(ORT_LOGGING_LEVEL_FATAL);
  } catch (const Ort::Exception&) {
    impl_->options.reset();
  }
}
RunStop::~RunStop() = default;

void RunStop::request() {
  impl_->requested.store(true);
  if (!impl_->options) return;
  // When the runtime refuses, the run goes on to its end; the next one sees the request and
  // does not begin.
  if (OrtStatus* refused = Ort::GetApi().RunOptionsSetTerminate(*impl_->options)) Ort::GetApi().ReleaseStatus(refused);
}

void RunStop::clear() {
  if (impl_->options) {
    if (OrtStatus* refused = Ort::GetApi().RunOptionsUnsetTerminate(*impl_->options)) {
      Ort::GetApi().ReleaseStatus(refused);
      impl_->stuck.store(true);
    }
  }
  impl_->requested.store(false);
}

bool RunStop::requested() const { return impl_->requested.load(); }

struct InferenceSession::Impl {
  Ort::Session session;
  std::string input_name;
  std::string output_name;
};

InferenceSession::InferenceSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InferenceSession::InferenceSession(InferenceSession&&) noexcept = default;
InferenceSession& InferenceSession::operator=(InferenceSession&&) noexcept = default;
InferenceSession::~InferenceSession() = default;

const std::string& InferenceSession::first_input_name() const { return impl_->input_name; }

core::Result<FloatTensor> InferenceSession::run(const std::string& input_name, std::span<const float> input,
                                                std::span<const std::int64_t> shape, const RunStop* stop,
                                                std::vector<float> output_room) {
  constexpr const char* stopped = "Inferenz: abgebrochen";
  if (stop != nullptr && stop->requested()) return core::fail(stopped);
  Ort::Value tensor{nullptr};
  try {
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    // The runtime takes a writable pointer for every tensor, but never writes an input.
    tensor = Ort::Value::CreateTensor<float>(memory, const_cast<float*>(input.data()), input.size(), shape.data(),
                                             shape.size());
  } catch (const Ort::Exception& error) {
    return core::fail(error.what());
  }

  std::vector<Ort::Value> outputs;
  try {
    const char* input_names[] = {input_name.c_str()};
    const char* output_names[] = {impl_->output_name.c_str()};
    const bool stoppable = stop != nullptr && stop->impl_->options.has_value() && !stop->impl_->stuck.load();
    const Ort::RunOptions unstoppable{nullptr};
    outputs = impl_->session.Run(stoppable ? *stop->impl_->options : unstoppable, input_names, &tensor, 1, output_names,
                                 1);
  } catch (const Ort::Exception& error) {
    if (stop != nullptr && stop->requested()) return core::fail(stopped);
    return core::fail(fmt::format("Inferenz: {}", error.what()));
  }

  try {
    if (outputs.empty() || !outputs.front().IsTensor()) return core::fail("Modellausgabe ist kein Tensor");
    const auto info = outputs.front().GetTensorTypeAndShapeInfo();
    // Reading another element type as floats would read the wrong number of bytes.
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      return core::fail("Modellausgabe ist kein float-Tensor");
    }
    FloatTensor result{std::move(output_room), {}};
    result.shape = info.GetShape();
    const float* data = outputs.front().GetTensorData<float>();
    result.values.assign(data, data + info.GetElementCount());
    return result;
  } catch (const Ort::Exception& error) {
    return core::fail(error.what());
  }
}

core::Result<InferenceSession> build_session(const std::filesystem::path& model,
                                             const std::vector<FreeDimensionOverride>& overrides) {
  return build_session(model, overrides, InputShapes::Fixed);
}

core::Result<InferenceSession> build_session(const std::filesystem::path& model,
                                             const std::vector<FreeDimensionOverride>& overrides, InputShapes shapes) {
  std::lock_guard lock(session_lock());
  const bool cpu_mode = cpu_mode_requested();

  Ort::Env* env = environment().get();
  if (env == nullptr) {
    try {
      env = &environment().create();
    } catch (const Ort::Exception& error) {
      return core::fail(error.what());
    }
  }

  std::optional<Ort::SessionOptions> options;
  try {
    options.emplace(session_options(cpu_mode, overrides, shapes));
  } catch (const Ort::Exception& error) {
    return core::fail(error.what());
  }

  std::error_code missing;
  if (!std::filesystem::exists(model, missing)) {
    return core::fail(fmt::format("Modell laden: File at `{}` does not exist", model.string()));
  }

  try {
    auto impl = std::make_unique<InferenceSession::Impl>(
        InferenceSession::Impl{Ort::Session(*env, model.c_str(), *options), {}, {}});
    Ort::AllocatorWithDefaultOptions allocator;
    impl->input_name = impl->session.GetInputNameAllocated(0, allocator).get();
    impl->output_name = impl->session.GetOutputNameAllocated(0, allocator).get();
    return InferenceSession(std::move(impl));
  } catch (const Ort::Exception& error) {
    return core::fail(fmt::format("Modell laden: {}", error.what()));
  }
}

}  // namespace veilcaster::detect
