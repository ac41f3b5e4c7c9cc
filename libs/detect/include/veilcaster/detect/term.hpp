#pragma once
// Watched terms, found in a recognised line directly on the class probabilities, so that a term
// is spotted even where the line's best reading is slightly wrong.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veilcaster/detect/vocabulary.hpp"

namespace veilcaster::detect {

// Every class the character may be read as: its own folded form plus the folded forms of the
// characters it is easily mistaken for ('0' and 'o', '1' and 'l', ...). Ascending, no duplicates.
std::vector<ClassIndex> lookalikes(const Vocabulary& vocabulary, char32_t c);

// Best local alignment of a term in a line. `score` is the summed log probability per term
// character (0 is a perfect reading, never below -9.2); frames are inclusive.
struct TermMatch {
  float score = 0.0F;
  std::size_t start_frame = 0;
  std::size_t end_frame = 0;
};

struct Term {
  std::string text;  // exactly as given, white space included
  // One class list per non-white-space character, in order; empty for a character the
  // recogniser does not know.
  std::vector<std::vector<ClassIndex>> sets;

  // None for fewer than 3 non-white-space characters or more than one in five unknown.
  static std::optional<Term> compile(std::string_view text, const Vocabulary& vocabulary);

  // `probabilities` holds T x class_count values, time step after time step. None when the term
  // is empty, the line holds less than one time step, or space_index is not a class.
  std::optional<TermMatch> score(std::span<const float> probabilities, std::size_t class_count,
                                 std::size_t space_index) const;
};

}  // namespace veilcaster::detect
