/*
 * Turns per-step class probabilities into characters that remember their time step, and uses those
 * steps to judge whether a stretch of text stands alone as a word. The step kept as a character's
 * frame is what is_whole_word measures distances in, so its start and end must be counted in the
 * same steps.
 */
#include "veilcaster/detect/line_decoding.hpp"

#include <limits>

#include <unicode/uchar.h>

#include "utf8.hpp"

namespace veilcaster::detect {

bool is_letter_or_digit(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  return u_hasBinaryProperty(code, UCHAR_ALPHABETIC) ||
         (U_GET_GC_MASK(code) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

std::vector<DecodedChar> greedy_decode(std::span<const float> probabilities, const Vocabulary& vocabulary) {
  std::vector<DecodedChar> chars;
  const std::size_t class_count = vocabulary.class_count();
  if (class_count == 0) return chars;
  // Values of an incomplete last step are ignored.
  const std::size_t steps = probabilities.size() / class_count;
  std::size_t previous = 0;  // the blank comes before the first step
  for (std::size_t t = 0; t < steps; ++t) {
    const float* p = probabilities.data() + t * class_count;
    std::size_t best = 0;
    for (std::size_t c = 1; c < class_count; ++c) {
      if (p[c] > p[best]) best = c;
    }
    // A repeated class counts once unless a blank lies between: best classes 0, 3, 3, 0, 3 give
    // two characters, at frames 1 and 4. A class whose text has several code points gives them all
    // the same frame.
    if (best != previous && best != 0) {
      for (const char32_t c : decode_utf8(vocabulary.classes[best])) chars.push_back({c, t});
    }
    previous = best;
  }
  return chars;
}

// Expects chars in frame order. For a start of 10, a letter or digit at frame 7 or 8 denies the
// whole word, while one at 9 is passed over as too close to be a neighbour.
bool is_whole_word(std::span<const DecodedChar> chars, std::size_t start_frame, std::size_t end_frame) {
  constexpr std::size_t min_distance = 4;
  // Before: the last character at least two frames before the start. With start < 2 there is
  // none, and start - 2 must not wrap around.
  if (start_frame >= 2) {
    const DecodedChar* before = nullptr;
    for (const auto& c : chars) {
      if (c.frame <= start_frame - 2) before = &c;
    }
    if (before && is_letter_or_digit(before->character) && start_frame - before->frame < min_distance) return false;
  }
  if (end_frame <= std::numeric_limits<std::size_t>::max() - 2) {
    for (const auto& c : chars) {
      if (c.frame >= end_frame + 2) {
        // The first character at least two frames after the end decides alone; a space there ends
        // the search even if a letter follows closely.
        if (is_letter_or_digit(c.character) && c.frame - end_frame < min_distance) return false;
        break;
      }
    }
  }
  return true;
}

}  // namespace veilcaster::detect
