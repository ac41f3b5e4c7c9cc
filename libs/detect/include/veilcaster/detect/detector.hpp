#pragma once
// The body-part detector: one session of the 18-class model, fed one prepared frame at a time.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/detect/detection_box.hpp"
#include "veilcaster/detect/detector_output.hpp"
#include "veilcaster/detect/session.hpp"

namespace veilcaster::detect {

class Detector {
 public:
  struct Detections {
    std::vector<DetectionBox> boxes;  // best first
    core::Duration inference{0};
  };

  // A session for the model file, without free-dimension overrides (the input size varies with
  // the picture), warmed up once on a black picture of the given size.
  static core::Result<Detector> load(std::uint8_t model, std::int32_t width, std::int32_t height,
                                     const std::filesystem::path& path);

  // `tensor`: planar R, G, B floats (0 to 1) of the input size, used as the model's input
  // without a copy. The detector stays usable after an error. `stop`, when given, can end the
  // run early (see RunStop).
  core::Result<Detections> detect(std::vector<float> tensor, float min_score, std::span<const std::uint8_t> labels,
                                  const DetectorMapping& mapping, const RunStop* stop = nullptr);

  std::uint8_t model() const { return model_; }  // the Model value it was loaded for
  std::int32_t input_width() const { return width_; }
  std::int32_t input_height() const { return height_; }
  const std::string& input_name() const { return input_name_; }

 private:
  Detector(InferenceSession session, std::uint8_t model, std::int32_t width, std::int32_t height);

  InferenceSession session_;
  std::string input_name_;
  std::int32_t width_;
  std::int32_t height_;
  std::uint8_t model_;
};

}  // namespace veilcaster::detect
