#pragma once
// Whole screens as a user has them, drawn with Qt for the text censor's tests and benchmarks:
// chat columns, settings pages, terminals and browser forms on dark and light, plain, gradient
// and busy backgrounds, with text from 14 to 40 pixels. Each screen knows where it drew the
// strings that must be covered.

#include <string>
#include <vector>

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

}  // namespace veilcaster::detect::testing
