#pragma once
// Text drawn with Qt for the tests of the real text models.

#include <cstdint>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

namespace veilcaster::detect::testing {

struct DrawnLine {
  std::string text;
  QRect bounds;  // where the glyphs landed, in image pixels
};

// Black text lines on white, one per entry, at the given top-left positions.
struct RenderedFrame {
  QImage image;
  std::vector<DrawnLine> lines;
};
RenderedFrame render_frame(int width, int height, int pixel_size,
                           const std::vector<std::pair<std::string, QPoint>>& lines);

// A single line of text, tightly framed, for the recogniser.
QImage render_line(const std::string& text, int pixel_size);

// 4 bytes per pixel in the order R, G, B, 0, as the compositor's text kernel delivers them.
std::vector<std::uint8_t> packed_pixels(const QImage& image);

// A recogniser line image: scaled to 48 rows (width kept in proportion, at most `line_width`),
// planar blue, green, red, (x - 0.5) / 0.5; columns past the scaled width stay 0.
std::vector<float> line_image(const QImage& line, std::uint32_t line_width);

}  // namespace veilcaster::detect::testing
