#pragma once
// Small hand-made vocabularies and probability lines for the spotting tests.

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "veilcaster/detect/line_decoding.hpp"
#include "veilcaster/detect/vocabulary.hpp"

#include "utf8.hpp"

namespace veilcaster::detect::testing {

// One time step: the probability of each listed class; the rest of the step is 0.
using Step = std::vector<std::pair<ClassIndex, float>>;

inline std::vector<float> line_of(std::size_t class_count, std::initializer_list<Step> steps) {
  std::vector<float> probabilities;
  for (const auto& step : steps) {
    std::vector<float> row(class_count, 0.0F);
    for (const auto& [c, p] : step) row.at(c) = p;
    probabilities.insert(probabilities.end(), row.begin(), row.end());
  }
  return probabilities;
}

// A line that reads exactly the given classes, one per time step, with certainty.
inline std::vector<float> certain_line(std::size_t class_count, std::initializer_list<ClassIndex> classes) {
  std::vector<float> probabilities;
  for (const auto c : classes) {
    std::vector<float> row(class_count, 0.0F);
    row.at(c) = 1.0F;
    probabilities.insert(probabilities.end(), row.begin(), row.end());
  }
  return probabilities;
}

// The characters of `text`, one per frame: character i at frame i.
inline std::vector<DecodedChar> decoded(std::string_view text) {
  std::vector<DecodedChar> chars;
  for (const char32_t c : decode_utf8(text)) chars.push_back({c, chars.size()});
  return chars;
}

}  // namespace veilcaster::detect::testing
