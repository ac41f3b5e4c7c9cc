/*
 * Reads the lines of several width classes side by side and searches them for words. read_classes
 * runs read_class once per entry, on threads and on the calling thread, and stores each outcome in
 * the entry's own slot. read_class cuts its lines into batches, recognises them in turn and
 * collects the words at the end. The entries need different width classes, since two of the same
 * class would use one recogniser from two threads at once.
 */
#include "text/class_reading.hpp"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "text/line_cutting.hpp"
#include "veilcaster/core/thread.hpp"

namespace veilcaster::engine {

core::Result<WordSearchResults> read_class(detect::TextRecognizer& recognizer, const SpotRules& rules,
                                           const ClassLines& lines) {
  // width_class is used as an index unchecked and has to be 0, 1 or 2.
  const auto [batch_size, line_width] = kRecognizerClasses[lines.width_class];
  const std::size_t image_size = 3 * detect::line_height * line_width;
  WordSearchWorkers workers;
  for (std::size_t first = 0; first < lines.indices.size(); first += batch_size) {
    const std::size_t count = std::min(batch_size, lines.indices.size() - first);
    // The images lie one after another in a flat array, so the batch starts at first times the
    // floats of one image. The last batch may be shorter than batch_size.
    const auto begin = lines.images.begin() + static_cast<std::ptrdiff_t>(first * image_size);
    auto recognized = recognizer.recognize(
        std::vector<float>(begin, begin + static_cast<std::ptrdiff_t>(count * image_size)));
    // One failed batch ends the whole class with its error, and words from earlier batches are not
    // returned.
    if (!recognized) return std::unexpected(std::move(recognized.error()));
    WordSearchBatch batch;
    for (std::size_t j = 0; j < count && j < recognized->lines.size(); ++j)
      batch.push_back({lines.indices[first + j], lines.read_widths[first + j], std::move(recognized->lines[j])});
    workers.start(rules, std::move(batch));
  }
  return workers.join_all();
}

std::vector<core::Result<WordSearchResults>> read_classes(std::span<detect::TextRecognizer> recognizers,
                                                          const SpotRules& rules, std::span<const ClassLines> classes) {
  std::vector<std::optional<core::Result<WordSearchResults>>> outcomes(classes.size());
  const auto run = [&](std::size_t i) {
    outcomes[i] = core::call_guarded(
        [&] { return read_class(recognizers[classes[i].width_class], rules, classes[i]); });
  };
  std::vector<std::thread> threads;
  // The first class is read on the calling thread, the others beside it.
  for (std::size_t i = 1; i < classes.size(); ++i) {
    try {
      threads.emplace_back(run, i);
    } catch (const std::system_error&) {
      // Runs at once, so the classes after this one start when it is finished.
      run(i);
    }
  }
  if (!classes.empty()) run(0);
  for (auto& thread : threads) thread.join();

  std::vector<core::Result<WordSearchResults>> results;
  // Dereferencing is valid because run has been called for each index and the threads are joined.
  for (auto& outcome : outcomes) results.push_back(std::move(*outcome));
  return results;
}

}  // namespace veilcaster::engine
