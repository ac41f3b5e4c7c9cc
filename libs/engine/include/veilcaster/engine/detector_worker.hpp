#pragma once
// The body-part detector's worker thread and the messages it exchanges with the engine.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/detect/detection_box.hpp"
#include "veilcaster/detect/session.hpp"

namespace veilcaster::engine {

struct DetectorConfigure {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t model = 0;  // the Model value of the settings
};

struct DetectorDetect {
  std::vector<std::uint8_t> pixels;  // packed RGBA rows of the detector input size
  std::vector<std::uint8_t> labels;  // the enabled Label values
  core::TimePoint captured;
  std::uint64_t frame_id = 0;
  std::array<float, 4> mapping{1, 1, 0, 0};  // sx, sy, ox, oy: detector pixels to output fractions
  float min_score = 0;
};

using DetectorJob = std::variant<DetectorConfigure, DetectorDetect>;

struct DetectorReady {
  std::optional<std::string> error;  // the load error with its whole chain
};
struct DetectorDetections {
  std::vector<detect::DetectionBox> boxes;  // best first
  core::TimePoint captured;
  core::Duration inference{0};
  std::uint64_t frame_id = 0;
};
struct DetectorFailed {
  std::string message;
};

using DetectorReply = std::variant<DetectorReady, DetectorDetections, DetectorFailed>;

// A loaded body-part model as the worker uses it.
class LoadedDetector {
 public:
  virtual ~LoadedDetector() = default;
  struct Result {
    std::vector<detect::DetectionBox> boxes;
    core::Duration inference{0};
  };
  // `tensor`: planar R, G, B floats of the loaded input size. A run that `stop` ends fails.
  virtual core::Result<Result> detect(std::vector<float> tensor, float min_score,
                                      const std::vector<std::uint8_t>& labels, const std::array<float, 4>& mapping,
                                      const detect::RunStop& stop) = 0;
};

// Finds and loads the model for a configuration; the worker's only way to a model.
using DetectorLoader = std::function<core::Result<std::unique_ptr<LoadedDetector>>(
    std::uint8_t model, std::uint32_t width, std::uint32_t height)>;

// The model file for a Model value: the small model for Fast, the larger one otherwise.
std::string detector_model_file(std::uint8_t model);

// The body of "veilcaster-detector". Ends when the job channel is closed. The engine requests
// `stop` before it sends a `DetectorConfigure`: a run still going is for the old model or size
// and would hold the new one back; the worker clears the stop when it takes the configuration.
void detector_thread(core::Sender<DetectorReply> replies, core::Receiver<DetectorJob> jobs,
                     std::shared_ptr<std::atomic<bool>> ready, std::shared_ptr<detect::RunStop> stop,
                     DetectorLoader loader);

}  // namespace veilcaster::engine
