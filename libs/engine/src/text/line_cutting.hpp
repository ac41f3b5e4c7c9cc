#pragma once
// Text areas found by the detector, cut into lines that the recognisers can read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "text/text_messages.hpp"
#include "veilcaster/detect/text_boxes.hpp"

namespace veilcaster::engine {

// One recogniser per width class: lines up to 320, up to 640, and longer (at most 1280)
// recogniser pixels wide.
struct RecognizerClass {
  std::size_t batch_size;
  std::uint32_t line_width;
};
inline constexpr std::array<RecognizerClass, 3> kRecognizerClasses{{{8, 320}, {8, 640}, {4, 1280}}};

// The width class of a line of `read_width` recogniser pixels.
std::uint64_t width_class_for(std::uint32_t read_width);

// A line of the given size in frame pixels, with its read width (at least 8) and width class.
TextLine text_line(float x, float y, float w, float h);

// The lines of the detector's boxes (in detection pixels), in frame pixels: clamped to the
// frame of `frame_width` x `frame_height`; boxes lower than 7 pixels or narrower than half their
// height are dropped; boxes wider than 1280 recogniser pixels are cut into pieces that overlap
// by half.
std::vector<TextLine> cut_into_lines(std::span<const detect::TextBox> boxes, float scale, float frame_width,
                                     float frame_height);

}  // namespace veilcaster::engine
