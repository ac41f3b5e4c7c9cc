#pragma once
// Recognition of a frame's unread lines, one width class per thread: the three recognisers are
// separate sessions, so the classes are read side by side instead of one after the other. Within
// a class the batches go through its recogniser in order, each searched for words while the
// next one is recognised.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "text/word_search.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/detect/text_recognizer.hpp"

namespace veilcaster::engine {

// The unread lines of one width class, cut and scaled by the lines kernel.
struct ClassLines {
  std::size_t width_class = 0;
  std::vector<std::size_t> indices;          // the lines' places in the frame's line list
  std::vector<std::uint32_t> read_widths;    // one per line
  std::vector<float> images;                 // 3 x 48 x the class's line width per line
};

// The spans found in the lines of one class, or why its reading failed.
core::Result<WordSearchResults> read_class(detect::TextRecognizer& recognizer, const SpotRules& rules,
                                           const ClassLines& lines);

// Reads every class, each on its own short-lived thread (on the calling thread when the system
// cannot start one); all have ended when this returns. One outcome per entry of `classes`, in
// that order. `recognizers` is indexed by width class.
std::vector<core::Result<WordSearchResults>> read_classes(std::span<detect::TextRecognizer> recognizers,
                                                          const SpotRules& rules, std::span<const ClassLines> classes);

}  // namespace veilcaster::engine
