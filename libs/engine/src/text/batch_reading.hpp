#pragma once
// Recognition of a frame's unread lines in batches. A batch runs only the lines it holds, not
// a batch filled up with empty lines, and only the recogniser of its width class reads it: a
// runtime session keeps memory for every input shape it has met, so a session that met every
// class's shapes would hold the memory of all of them. The recognisers read side by side, and
// each batch is searched for words while the next one is recognised.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "text/text_messages.hpp"
#include "text/word_search.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/detect/text_recognizer.hpp"

namespace veilcaster::engine {

// Lines read together, cut and scaled by the lines kernel to one common width.
struct ReadBatch {
  std::size_t width_class = 0;            // the recogniser that reads it
  std::uint32_t width = 0;                // recogniser pixels
  std::vector<std::size_t> indices;       // the lines' places in the frame's line list
  std::vector<std::uint32_t> read_widths; // one per line
  std::vector<float> images;              // 3 x 48 x width per line
};

// Groups the lines at `unread` (places in `lines`) into batches of one width class each, at
// the class's line width and with at most its batch size of lines (kRecognizerClasses); the
// widest class first, the lines of a class in their order. Images are left empty.
std::vector<ReadBatch> plan_read_batches(std::span<const TextLine> lines, std::span<const std::size_t> unread);

// Reads every batch with the recogniser of its width class (the last one for a class beyond
// them); all threads have ended when this returns. One outcome per batch, in the order of
// `batches`.
std::vector<core::Result<WordSearchResults>> read_batches(std::span<detect::TextRecognizer> recognizers,
                                                          const SpotRules& rules, std::span<const ReadBatch> batches);

// The same over `recognizer_count` recognisers that `recognize` runs by their index; each
// recogniser reads its batches in their order, one thread per recogniser that has any.
using RecognizeBatch = std::function<core::Result<detect::RecognizedLines>(std::size_t recognizer, const ReadBatch&)>;
std::vector<core::Result<WordSearchResults>> read_batches_with(std::size_t recognizer_count,
                                                               const RecognizeBatch& recognize, const SpotRules& rules,
                                                               std::span<const ReadBatch> batches);

}  // namespace veilcaster::engine
