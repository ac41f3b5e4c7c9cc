/*
 * Finds text boxes in a per-pixel probability map. A row-by-row scan looks for pixels above one
 * threshold, and an iterative flood fill gathers each one's component over its left, right, upper
 * and lower neighbours. A component that is wide, high and probable enough becomes a box in map
 * pixels, grown by a margin. Boxes come out in the order in which the scan first meets their
 * components.
 */
#include <algorithm>
#include <limits>

#include "veilcaster/detect/text_boxes.hpp"

namespace veilcaster::detect {

std::vector<TextBox> extract_text_boxes(std::span<const float> map, std::uint32_t width, std::uint32_t height,
                                        float pixel_threshold, float box_threshold) {
  std::vector<TextBox> boxes;
  const std::size_t pixel_count = std::size_t{width} * height;
  if (pixel_count == 0 || map.size() < pixel_count) return boxes;

  std::vector<std::uint32_t> component(pixel_count, 0);
  std::vector<std::size_t> stack;
  std::uint32_t next_component = 0;

  for (std::size_t seed = 0; seed < pixel_count; ++seed) {
    // Written as a negated comparison so that a NaN pixel is skipped too.
    if (component[seed] != 0 || !(map[seed] > pixel_threshold)) continue;
    const std::uint32_t number = ++next_component;
    component[seed] = number;
    stack.push_back(seed);

    std::size_t min_x = std::numeric_limits<std::size_t>::max(), min_y = min_x, max_x = 0, max_y = 0;
    double sum = 0.0;
    std::size_t count = 0;
    auto visit = [&](std::size_t neighbour) {
      if (component[neighbour] == 0 && map[neighbour] > pixel_threshold) {
        // Numbered when pushed, not when popped, so a pixel enters the stack and the sum only
        // once.
        component[neighbour] = number;
        stack.push_back(neighbour);
      }
    };
    while (!stack.empty()) {
      const std::size_t pixel = stack.back();
      stack.pop_back();
      const std::size_t x = pixel % width, y = pixel / width;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
      sum += map[pixel];
      ++count;
      if (x > 0) visit(pixel - 1);
      if (x + 1 < width) visit(pixel + 1);
      if (y > 0) visit(pixel - width);
      if (y + 1 < height) visit(pixel + width);
    }

    const std::size_t box_width = max_x - min_x + 1, box_height = max_y - min_y + 1;
    const double mean = sum / static_cast<double>(count);
    if (std::min(box_width, box_height) < 2 || mean < static_cast<double>(box_threshold)) continue;
    const auto bw = static_cast<float>(box_width), bh = static_cast<float>(box_height);
    // The margin is 1.5 times area over perimeter: a 20×10 component gets 300 / 60 = 5 and grows
    // to 30×20. Near the map's edge the result can reach outside it.
    const float margin = bw * bh * 1.5F / (2.0F * (bw + bh));
    boxes.push_back({static_cast<float>(min_x) - margin, static_cast<float>(min_y) - margin,
                     static_cast<float>(max_x + 1) + margin, static_cast<float>(max_y + 1) + margin});
  }
  return boxes;
}

}  // namespace veilcaster::detect
