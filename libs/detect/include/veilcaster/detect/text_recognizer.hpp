#pragma once
// The line recogniser model: per line, the probability of every class at every time step.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/detect/session.hpp"
#include "veilcaster/detect/vocabulary.hpp"

namespace veilcaster::detect {

// Height of a line image in pixels; a line image is 3 x line_height x width floats, planar
// blue, green, red, values (x - 0.5) / 0.5.
inline constexpr std::size_t line_height = 48;

struct RecognizedLines {
  // The batch's output, every line's probabilities one after the other. The lines are views
  // into it rather than lists of their own: a batch's output runs to megabytes, and copying it
  // out line by line costs a fresh page for every 4 KiB of it.
  std::shared_ptr<const std::vector<float>> values;
  std::vector<std::span<const float>> lines;  // per given line: T x class_count probabilities
  core::Duration inference{0};
};

// `values` as the lines of a batch, `per_line` values each: at most `lines` of them, and only
// whole ones.
RecognizedLines split_into_lines(std::vector<float> values, std::size_t per_line, std::size_t lines);

class TextRecognizer {
 public:
  // Loads "ocr-rec.onnx" for batches of `batch_size` lines of `line_width` pixels, builds the
  // vocabulary from the embedded dictionary and runs the model once on zeros.
  static core::Result<TextRecognizer> load(std::size_t batch_size, std::uint32_t line_width);

  // `line_images` holds up to batch_size line images one after another; the batch is filled up
  // with zero lines. Fails on every call when the model's class count differs from the
  // vocabulary's.
  core::Result<RecognizedLines> recognize(std::vector<float> line_images);
  // Runs only the given lines, each 3 x line_height x `width` floats, as one batch at that
  // width, without filling up to the loaded batch size or line width: a batch of short lines
  // costs what its lines cost. No lines give an empty result without running the model.
  core::Result<RecognizedLines> recognize_at_width(std::span<const float> line_images, std::uint32_t width);

  // Shared, read-only, with the threads that spot terms in the output.
  const std::shared_ptr<const Vocabulary>& vocabulary() const { return vocabulary_; }
  std::size_t batch_size() const { return batch_size_; }
  std::uint32_t line_width() const { return line_width_; }

 private:
  TextRecognizer(InferenceSession session, std::shared_ptr<const Vocabulary> vocabulary, std::size_t batch_size,
                 std::uint32_t line_width);
  core::Result<RecognizedLines> run(std::span<const float> line_images, std::size_t batch, std::size_t lines,
                                    std::uint32_t width);

  InferenceSession session_;
  std::string input_name_;
  std::shared_ptr<const Vocabulary> vocabulary_;
  std::size_t batch_size_;
  std::uint32_t line_width_;
};

}  // namespace veilcaster::detect
