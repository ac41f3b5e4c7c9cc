/*
 * Makes UTF-16 well formed in one left-to-right pass, swapping one unit for one, so the length
 * never changes: D800 D800 DC00 becomes FFFD D800 DC00.
 */
#include "utf16.hpp"

namespace veilcaster::camera {
namespace {
bool is_high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

std::u16string replace_unpaired_surrogates(std::u16string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_high(text[i]) && i + 1 < text.size() && is_low(text[i + 1])) {
      ++i;  // a valid pair
    } else if (is_high(text[i]) || is_low(text[i])) {
      text[i] = u'\uFFFD';
    }
  }
  return text;
}

}  // namespace veilcaster::camera
