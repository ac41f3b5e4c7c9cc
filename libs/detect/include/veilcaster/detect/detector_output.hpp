#pragma once
// Turning the body-part model's raw candidates into boxes in frame coordinates.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "veilcaster/core/error.hpp"
#include "veilcaster/detect/detection_box.hpp"

namespace veilcaster::detect {

// The classes a box may carry; the model may know more, and those candidates are dropped.
inline constexpr std::uint8_t detector_label_count = 18;

// Boxes of the same label that overlap at least this much (intersection over union) are one.
inline constexpr float detector_overlap_limit = 0.45f;

// [sx, sy, ox, oy]: a model x coordinate v lies at v * sx + ox in the frame, y at v * sy + oy.
using DetectorMapping = std::array<float, 4>;

// "[1, 22, 8400]".
std::string format_shape(std::span<const std::int64_t> shape);

// Decodes output 0 of shape [1, 4 + C, N] (row r of candidate j at r * N + j): the best class
// per candidate, kept when its score reaches `min_score` and its label is enabled, mapped into
// the frame and clamped to it, best first (equal scores in model order), with boxes of one
// label that overlap too much removed. Any other shape is "Unerwartete Modell-Ausgabe [..]".
core::Result<std::vector<DetectionBox>> decode_detections(std::span<const float> output,
                                                          std::span<const std::int64_t> shape, float min_score,
                                                          std::span<const std::uint8_t> labels,
                                                          const DetectorMapping& mapping);

}  // namespace veilcaster::detect
