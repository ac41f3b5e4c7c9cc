#pragma once
#include <cstdint>

namespace veilcaster::detect {

// One detected body part. Position and size are normalised to the frame (0 to 1).
struct DetectionBox {
  float score = 0.0f;  // the winning class score
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  std::uint8_t label = 0;  // the model's class index, which is the Label value

  friend bool operator==(const DetectionBox&, const DetectionBox&) = default;
};

}  // namespace veilcaster::detect
