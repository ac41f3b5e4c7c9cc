#pragma once
// Whole screens as a user has them, drawn with Qt for the text censor's tests and benchmarks:
// chat columns, settings pages, terminals and browser forms on dark and light, plain, gradient
// and busy backgrounds, with text from 14 to 40 pixels. Each screen knows where it drew the
// strings that must be covered.

#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>

namespace veilcaster::detect::testing {

struct SensitiveText {
  std::string text;
  QRect ink;  // where its glyphs landed
};

struct Screen {
  QImage image;  // RGBA8888
  std::vector<SensitiveText> sensitive;
  int lines = 0;  // text lines drawn in all
};

// The watched terms the screens hold (besides addresses and phone numbers).
std::vector<std::string> screen_terms();

// Screen number `variant` (any number; they repeat with other colours and sizes) at the size.
Screen draw_screen(int variant, int width = 1920, int height = 1080);

// One line of text as a window's title bar or a lone address shows it, drawn again and again
// down the screen at sizes from one pixel under to two over the given size, with the font's
// own hinting, with full hinting and unsmoothed, at fractional offsets: the recogniser reads some
// of them otherwise than others. Each drawing's sensitive part is kept.
struct LineOnScreen {
  std::string text, sensitive;
  std::string family;
  int pixel_size = 16;
  QColor ink, background;
  bool busy = false;  // on clutter of colours near the background's, as a game scene has it
};
Screen draw_line_screen(const LineOnScreen& line, int width = 1920, int height = 1080);

}  // namespace veilcaster::detect::testing
