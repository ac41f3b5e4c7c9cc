#pragma once
// The text detector model: where text lies in a frame, as a per-pixel probability map.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/detect/session.hpp"

namespace veilcaster::detect {

struct ProbabilityMap {
  std::vector<float> values;  // height rows of width values
  core::Duration inference;
};

class TextDetector {
 public:
  // Loads "ocr-det.onnx" with its input fixed at width x height and runs it once on zeros.
  static core::Result<TextDetector> load(std::uint32_t width, std::uint32_t height);

  // The tensor must hold exactly 3 x width x height values (see image_to_tensor). The map holds
  // one value per input pixel; a model whose map is smaller is refused. The map's values take
  // over the room of `map_room` (the last map's values, handed back).
  core::Result<ProbabilityMap> run(std::span<const float> tensor, std::vector<float> map_room = {});

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  TextDetector(InferenceSession session, std::uint32_t width, std::uint32_t height);

  InferenceSession session_;
  std::string input_name_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace veilcaster::detect
