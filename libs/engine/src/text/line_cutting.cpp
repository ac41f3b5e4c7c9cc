/*
 * Converts detector boxes to frame pixels and cuts them into lines, each with its width when
 * scaled to a height of 48 and the class that follows from it.
 */
#include "text/line_cutting.hpp"

#include <algorithm>

#include "text/saturating.hpp"

namespace veilcaster::engine {
namespace {

constexpr float kLineHeight = 48;
constexpr std::uint32_t kLongestRead = 1280;

}  // namespace

std::uint64_t width_class_for(std::uint32_t read_width) {
  if (read_width <= kRecognizerClasses[0].line_width) return 0;
  if (read_width <= kRecognizerClasses[1].line_width) return 1;
  return 2;
}

// h must be above zero. A line of 200 x 24 gives 200 * 48 / 24 = 400 and so class 1.
TextLine text_line(float x, float y, float w, float h) {
  const std::uint32_t r = round_saturating<std::uint32_t>(w * kLineHeight / h);
  const std::uint32_t read_width = std::max<std::uint32_t>(8, r);
  return {x, y, w, h, width_class_for(r), read_width};
}

std::vector<TextLine> cut_into_lines(std::span<const detect::TextBox> boxes, float scale, float frame_width,
                                     float frame_height) {
  std::vector<TextLine> lines;
  for (const auto& box : boxes) {
    const float left = std::max(box.left / scale, 0.0F);
    const float top = std::max(box.top / scale, 0.0F);
    const float right = std::min(box.right / scale, frame_width);
    const float bottom = std::min(box.bottom / scale, frame_height);
    const float w = right - left, h = bottom - top;
    // A box wholly outside the frame gets a negative width or height from the clamping and is
    // dropped here too.
    if (h < 7.0F || w < 0.5F * h) continue;
    if (round_saturating<std::uint32_t>(w * kLineHeight / h) <= kLongestRead) {
      lines.push_back(text_line(left, top, w, h));
      continue;
    }
    const float piece = h * static_cast<float>(kLongestRead) / kLineHeight;
    float x = left, end = left;
    // With h = 24 a piece is 640 wide, so a box from 0 to 1500 gives 0–640, 320–960, 640–1280 and
    // 960–1500.
    do {
      end = std::min(x + piece, right);
      lines.push_back(text_line(x, top, end - x, h));
      x += piece / 2;
    } while (end < right);
  }
  return lines;
}

}  // namespace veilcaster::engine
