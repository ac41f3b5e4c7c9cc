#pragma once
// A recognised line read as characters, and the word test for spotted terms.

#include <cstddef>
#include <span>
#include <vector>

#include "veilcaster/detect/vocabulary.hpp"

namespace veilcaster::detect {

struct DecodedChar {
  char32_t character = 0;
  std::size_t frame = 0;  // the time step at which it was read

  friend bool operator==(const DecodedChar&, const DecodedChar&) = default;
};

// Best class per time step; a class repeated over consecutive steps is one reading, the same
// class after a blank another. `probabilities` holds T x class_count values.
std::vector<DecodedChar> greedy_decode(std::span<const float> probabilities, const Vocabulary& vocabulary);

// Whether the frames start..end stand as a word of their own: no letter or digit read within
// four frames before or after (the frames right next to the span are not looked at).
bool is_whole_word(std::span<const DecodedChar> chars, std::size_t start_frame, std::size_t end_frame);

// A letter or digit in the Unicode sense: Alphabetic, or a numeric general category.
bool is_letter_or_digit(char32_t c);

}  // namespace veilcaster::detect
