/*
 * Runs the text recognition model on batches of line images and hands back each line's class
 * probabilities. load pairs the model with the vocabulary built from the dictionary. recognize
 * pads its lines to the full batch at the fixed width, while recognize_at_width runs just the
 * given lines at their own width. Both end in run, which checks the class count and splits the
 * output into one span per line.
 */
#include "veilcaster/detect/text_recognizer.hpp"

#include <algorithm>
#include <array>

#include "veilcaster/core/log.hpp"
#include "veilcaster/detect/model_files.hpp"

namespace veilcaster::detect {
namespace {
constexpr std::string_view log_target = "veilcaster_detect::text";
}

RecognizedLines split_into_lines(std::vector<float> values, std::size_t per_line, std::size_t lines) {
  RecognizedLines result;
  // Counts just the lines fully backed by values: 10 values at 4 per line give 2 lines even when 3
  // are asked for. A per_line of 0 gives none.
  const std::size_t whole = per_line == 0 ? 0 : std::min(lines, values.size() / per_line);
  // The values move into shared storage before the spans are taken, because the spans point into
  // it. They stay valid as long as someone holds result.values or a copy of it.
  auto shared = std::make_shared<const std::vector<float>>(std::move(values));
  for (std::size_t i = 0; i < whole; ++i)
    result.lines.push_back(std::span<const float>(*shared).subspan(i * per_line, per_line));
  result.values = std::move(shared);
  return result;
}

TextRecognizer::TextRecognizer(InferenceSession session, std::shared_ptr<const Vocabulary> vocabulary,
                               std::size_t batch_size, std::uint32_t line_width)
    : session_(std::move(session)),
      input_name_(session_.first_input_name()),
      vocabulary_(std::move(vocabulary)),
      batch_size_(batch_size),
      line_width_(line_width) {}

core::Result<TextRecognizer> TextRecognizer::load(std::size_t batch_size, std::uint32_t line_width) {
  const auto path = find_model(text_recognizer_file);
  if (!path) return core::fail(model_not_found_error(text_recognizer_file));
  auto vocabulary = std::make_shared<const Vocabulary>(Vocabulary::from_dictionary(recognizer_dictionary()));
  // Batch and width stay free: a batch of short lines runs at its own width, not padded out to
  // the widest line the recogniser takes; a batch holds as many lines as it was given.
  auto session = build_session(*path, {}, InputShapes::Varying);
  if (!session) return core::fail(std::move(session.error()));

  TextRecognizer recognizer(std::move(*session), std::move(vocabulary), batch_size, line_width);
  VC_LOG_INFO(log_target, "Text-Lesemodell geladen: {} ({}×{}, {} Zeichen)", path->string(), batch_size, line_width,
              recognizer.vocabulary_->class_count());
  // Warm-up on its largest batch: the memory arena takes at once the room that every smaller
  // batch of the same width then fits in.
  (void)recognizer.recognize(std::vector<float>(batch_size * 3 * line_height * line_width, 0.0F));
  return recognizer;
}

core::Result<RecognizedLines> TextRecognizer::recognize(std::vector<float> line_images) {
  const std::size_t line_size = 3 * line_height * line_width_;
  // Rounds down, so an incomplete line at the end is not counted.
  const std::size_t lines = line_size == 0 ? 0 : line_images.size() / line_size;
  if (lines > batch_size_) return core::fail("zu viele Zeilen");
  // Fills the batch with zero lines so that the model sees the same shape on each call. Just the
  // first `lines` results are returned.
  line_images.resize(batch_size_ * line_size, 0.0F);
  return run(line_images, batch_size_, lines, line_width_);
}

core::Result<RecognizedLines> TextRecognizer::recognize_at_width(std::span<const float> line_images,
                                                                 std::uint32_t width) {
  if (width == 0) return core::fail("falsche Zeilenbreite");
  const std::size_t line_size = 3 * line_height * width;
  const std::size_t lines = line_images.size() / line_size;
  // Nothing to read is a success with no lines, and the model is not run.
  if (lines == 0) return RecognizedLines{};
  // Cuts off an incomplete last line, so that the tensor holds exactly as many values as the shape
  // states.
  return run(line_images.first(lines * line_size), lines, lines, width);
}

// `batch` is the number of lines in the tensor, `lines` how many of them, from the front, the
// caller wants back.
core::Result<RecognizedLines> TextRecognizer::run(std::span<const float> line_images, std::size_t batch,
                                                  std::size_t lines, std::uint32_t width) {
  const auto start = core::SteadyClock::now();
  const std::array<std::int64_t, 4> shape{static_cast<std::int64_t>(batch), 3, static_cast<std::int64_t>(line_height),
                                          std::int64_t{width}};
  auto output = session_.run(input_name_, line_images, shape);
  if (!output) return core::fail(std::move(output.error()));

  // The last dimension holds the classes. It must equal the vocabulary's size, or class indices
  // from the model would name the wrong characters.
  const std::int64_t model_classes = output->shape.empty() ? 0 : output->shape.back();
  const auto classes = static_cast<std::int64_t>(vocabulary_->class_count());
  if (model_classes != classes) {
    return core::fail(fmt::format("Wörterbuch passt nicht zum Modell ({} ≠ {})", model_classes, classes));
  }

  // Divided by the batch, not by `lines`, because padding lines produce output as well: 4000
  // values from a batch of 4 are 1000 per line, even if just 3 lines are wanted.
  const std::size_t per_line = batch == 0 ? 0 : output->values.size() / batch;
  RecognizedLines result = split_into_lines(std::move(output->values), per_line, lines);
  result.inference = core::saturating_elapsed(start, core::SteadyClock::now());
  return result;
}

}  // namespace veilcaster::detect
