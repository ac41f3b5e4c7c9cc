#pragma once
// What the engine and the two text threads exchange: found lines, the parts of them to cover,
// and the messages of the text-job, read-job and reply channels.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/media/gpu/ingested_frame.hpp"

namespace veilcaster::engine {

using IngestedFramePtr = std::shared_ptr<const media::IngestedFrame>;

// One line of text, in pixels of the output frame (the ingested frame).
struct TextLine {
  float x = 0, y = 0, w = 0, h = 0;
  std::uint64_t width_class = 0;  // which recogniser reads it: 0, 1 or 2
  std::uint32_t read_width = 8;   // its width in recogniser pixels at 48 pixels height, at least 8

  friend bool operator==(const TextLine&, const TextLine&) = default;
};

// The part of a line's width to cover, as fractions 0 to 1 of that width.
struct LineSpan {
  float start = 0, end = 0;

  friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

using LineHits = std::vector<LineSpan>;

// Engine to text thread.
struct DetectText {
  IngestedFramePtr frame;
  std::uint64_t frame_id = 0;
  std::uint32_t detection_width = 0, detection_height = 0;
  std::uint32_t frame_width = 0, frame_height = 0;
  float scale = 1;  // frame pixels to detection pixels
};
using TextJob = std::variant<DetectText>;

// Engine to text-read thread.
struct SetTerms {
  std::vector<std::string> terms;
  bool emails = false, phones = false;
};
struct ClearCache {};
struct ReadLines {
  std::vector<TextLine> lines;
  IngestedFramePtr frame;
  std::uint64_t frame_id = 0;
  float tolerance = 0;  // in frame pixels
};
using ReadJob = std::variant<SetTerms, ClearCache, ReadLines>;

// Both threads to the engine.
struct TextReady {
  std::optional<std::string> error;  // the load error with its whole chain
};
struct TextDetected {
  std::vector<TextLine> lines;
  core::Duration input_time{0};
  core::Duration processing_time{0};
  core::Duration inference_time{0};
  std::uint64_t frame_id = 0;
};
struct TextRead {
  std::vector<TextLine> lines;  // as the reader placed them
  std::vector<LineHits> hits;   // one list per line
  core::Duration read_time{0};
  core::Duration input_time{0};
  std::uint64_t frame_id = 0;
  std::uint64_t newly_read = 0;
};
struct TextFailed {
  std::uint64_t frame_id = 0;
};
using TextReply = std::variant<TextReady, TextDetected, TextRead, TextFailed>;

}  // namespace veilcaster::engine
