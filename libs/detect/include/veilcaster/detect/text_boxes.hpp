#pragma once
// Pre- and post-processing of the text detector: packed pixels to its input tensor, and its
// probability map to rectangles around the text areas.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veilcaster::detect {

// Planar [1, 3, height, width] input from packed 4-byte pixels (rows from the top). Plane 0 is
// taken from byte 2 of each pixel, plane 1 from byte 1, plane 2 from byte 0, each normalised
// with its plane's mean and deviation. Pixels beyond the given bytes stay 0.0. The work is split
// over up to four short-lived threads.
std::vector<float> image_to_tensor(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);
// The same into `tensor`, whose room is kept: the text thread converts a frame of the same size
// several times a second, and a new list each time costs fresh pages (3 x 4 bytes a pixel, tens
// of milliseconds at 1280 x 736 beside the models' threads).
void image_to_tensor(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                     std::vector<float>& tensor);

// How many threads image_to_tensor uses on a machine with `processors` logical processors
// (0: the system cannot say).
std::size_t conversion_worker_count(unsigned processors);

// In map pixels; right and bottom lie one past the last pixel before the margin was added.
// Not clamped to the map.
struct TextBox {
  float left = 0.0F;
  float top = 0.0F;
  float right = 0.0F;
  float bottom = 0.0F;

  friend bool operator==(const TextBox&, const TextBox&) = default;
};

// Boxes around the 4-connected areas of pixels above `pixel_threshold` whose sides are at least
// 2 pixels and whose mean is not below `box_threshold`, each widened by area x 1.5 / perimeter.
// In the order the row-major scan first reaches them. A map shorter than width x height
// values gives no boxes.
std::vector<TextBox> extract_text_boxes(std::span<const float> map, std::uint32_t width, std::uint32_t height,
                                        float pixel_threshold, float box_threshold);

}  // namespace veilcaster::detect
