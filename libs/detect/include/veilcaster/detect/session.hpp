#pragma once
// Inference sessions: every model wrapper creates its session through build_session, with one
// fixed set of options, on the GPU provider when it can be set up and on the CPU otherwise.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "veilcaster/core/error.hpp"

namespace veilcaster::detect {

// Fixes a named free dimension of the model's inputs and outputs.
struct FreeDimensionOverride {
  std::string name;
  std::int64_t value = 0;
};

// Whether a session meets one input shape, or a new one with any run.
enum class InputShapes { Fixed, Varying };

// A model's output 0 read as floats.
struct FloatTensor {
  std::vector<float> values;
  std::vector<std::int64_t> shape;
};

// Ends a run in progress from another thread: the runtime stops at its next operator and the
// run fails with "Inferenz: abgebrochen". A run that begins while the stop stands fails at once.
// The stop stands until `clear`.
class RunStop {
 public:
  RunStop();
  RunStop(const RunStop&) = delete;
  RunStop& operator=(const RunStop&) = delete;
  ~RunStop();

  void request();  // from any thread
  void clear();
  bool requested() const;

 private:
  friend class InferenceSession;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class InferenceSession {
 public:
  InferenceSession(InferenceSession&&) noexcept;
  InferenceSession& operator=(InferenceSession&&) noexcept;
  ~InferenceSession();

  // The name of the model's first input.
  const std::string& first_input_name() const;

  // Runs the model on one float tensor over `input` (not copied; it must stay alive during the
  // call) and returns output 0. Tensor and output errors carry the runtime's message; a failed
  // run is "Inferenz: {}". `stop`, when given, can end the run early. The output's values take
  // over the room of `output_room` when it is large enough (its contents are replaced): a caller
  // that runs a model with a large output frame after frame hands the last output back, so the
  // values land in memory already mapped instead of fresh pages.
  core::Result<FloatTensor> run(const std::string& input_name, std::span<const float> input,
                                std::span<const std::int64_t> shape, const RunStop* stop = nullptr,
                                std::vector<float> output_room = {});

 private:
  struct Impl;
  explicit InferenceSession(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;

  friend core::Result<InferenceSession> build_session(const std::filesystem::path& model,
                                                      const std::vector<FreeDimensionOverride>& overrides,
                                                      InputShapes shapes);
};

// Creates a session for the model file with the overrides applied in order. Sessions are
// created one at a time process-wide. VEILCASTER_CPU, when present (any value), selects the CPU.
core::Result<InferenceSession> build_session(const std::filesystem::path& model,
                                             const std::vector<FreeDimensionOverride>& overrides);
// The same for a model whose input shapes vary from run to run (`InputShapes::Varying`): the
// runtime's memory plan per shape is off, since it keeps a plan and the arena room it took for
// every shape the session has met.
core::Result<InferenceSession> build_session(const std::filesystem::path& model,
                                             const std::vector<FreeDimensionOverride>& overrides, InputShapes shapes);

// Intra-op threads: 2 on the GPU; on the CPU half the logical processors within 2..8, and 4
// when the system cannot say (0).
int intra_op_threads(bool cpu_mode, unsigned processors);

}  // namespace veilcaster::detect
