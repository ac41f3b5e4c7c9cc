/*
 * Groups unread text lines into batches of equal width and runs them through the recognisers in
 * parallel. plan_read_batches makes the groups without pixels; the images have to be filled in
 * before read_batches, which wraps the recognisers in a function and leaves the work to
 * read_batches_with. There each batch joins the queue of one recogniser, and its recognised lines
 * go to word-search workers of its own. Failures and workers are kept in one slot per batch, so
 * the threads need no lock and the outcomes come back in batch order.
 */
#include "text/batch_reading.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

#include "text/line_cutting.hpp"
#include "veilcaster/core/thread.hpp"

namespace veilcaster::engine {
namespace {

// A line is read at the width of its class, as wide as the longest line of the class: the
// recogniser reads the end of a line worse when it has less room after it.
const RecognizerClass& class_of(const TextLine& line) {
  return kRecognizerClasses[std::min<std::size_t>(line.width_class, kRecognizerClasses.size() - 1)];
}

// Recognises one batch and hands it to a word-search worker.
core::Result<void> read_batch(const RecognizeBatch& recognize, std::size_t recognizer, const SpotRules& rules,
                              const ReadBatch& batch, WordSearchWorkers& workers) {
  auto recognized = recognize(recognizer, batch);
  if (!recognized) return std::unexpected(std::move(recognized.error()));
  WordSearchBatch search;
  // Line j of the answer belongs to indices[j]. If the recogniser returns fewer lines than the
  // batch holds, the rest are not searched.
  for (std::size_t j = 0; j < batch.indices.size() && j < recognized->lines.size(); ++j)
    search.push_back({batch.indices[j], batch.read_widths[j], recognized->values, recognized->lines[j]});
  workers.start(rules, std::move(search));
  return {};
}

}  // namespace

std::vector<ReadBatch> plan_read_batches(std::span<const TextLine> lines, std::span<const std::size_t> unread) {
  std::vector<std::size_t> order(unread.begin(), unread.end());
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return lines[a].width_class > lines[b].width_class; });
  std::vector<ReadBatch> batches;
  for (const std::size_t i : order) {
    const RecognizerClass& kind = class_of(lines[i]);
    // A new batch starts when the width changes or the last one is full: 19 lines of the narrowest
    // class become batches of 8, 8 and 3.
    if (batches.empty() || batches.back().width != kind.line_width || batches.back().indices.size() >= kind.batch_size)
      batches.push_back(ReadBatch{
          std::min<std::size_t>(lines[i].width_class, kRecognizerClasses.size() - 1), kind.line_width, {}, {}, {}});
    batches.back().indices.push_back(i);
    batches.back().read_widths.push_back(lines[i].read_width);
  }
  return batches;
}

std::vector<core::Result<WordSearchResults>> read_batches(std::span<detect::TextRecognizer> recognizers,
                                                          const SpotRules& rules, std::span<const ReadBatch> batches) {
  const RecognizeBatch recognize = [&](std::size_t recognizer, const ReadBatch& batch) {
    return recognizers[recognizer].recognize_at_width(batch.images, batch.width);
  };
  return read_batches_with(recognizers.size(), recognize, rules, batches);
}

std::vector<core::Result<WordSearchResults>> read_batches_with(std::size_t recognizer_count,
                                                               const RecognizeBatch& recognize, const SpotRules& rules,
                                                               std::span<const ReadBatch> batches) {
  // Both vectors get their full size before a thread starts and are not resized, so each thread
  // can write to the slots of its own batches.
  std::vector<std::optional<core::Error>> failures(batches.size());
  std::vector<WordSearchWorkers> workers(batches.size());
  if (recognizer_count == 0) {
    for (auto& failure : failures) failure = core::Error("Text-Lesemodelle fehlen");
  }
  // Each recogniser's batches, in their order.
  std::vector<std::vector<std::size_t>> queues(recognizer_count);
  // Without recognisers nothing is queued, as recognizer_count - 1 would wrap. With two of them, a
  // batch of class 2 goes to queue 1.
  for (std::size_t i = 0; i < batches.size() && recognizer_count > 0; ++i)
    queues[std::min(batches[i].width_class, recognizer_count - 1)].push_back(i);
  const auto read_queue = [&](std::size_t recognizer) {
    for (const std::size_t i : queues[recognizer]) {
      auto done = core::call_guarded([&] { return read_batch(recognize, recognizer, rules, batches[i], workers[i]); });
      // A failed batch does not stop the queue; the loop goes on with the next one.
      if (!done) failures[i] = std::move(done.error());
    }
  };
  // One recogniser reads on the calling thread, the others beside it; a recogniser whose thread
  // cannot be started is read on the calling thread too.
  std::vector<std::thread> threads;
  std::vector<std::size_t> here;
  for (std::size_t r = 0; r < recognizer_count; ++r) {
    if (queues[r].empty()) continue;
    // The first recogniser with work is set aside for the calling thread and not run yet, so that
    // the others can start first.
    if (here.empty()) {
      here.push_back(r);
      continue;
    }
    try {
      threads.emplace_back(read_queue, r);
    } catch (const std::system_error&) {
      here.push_back(r);
    }
  }
  for (const std::size_t r : here) read_queue(r);
  // The threads use queues, failures and workers by reference, so they must end before these are
  // read below or go out of scope.
  for (auto& thread : threads) thread.join();

  std::vector<core::Result<WordSearchResults>> results;
  for (std::size_t i = 0; i < batches.size(); ++i) {
    // Joined even for a failed batch, before its error is chosen as the outcome.
    auto found = workers[i].join_all();
    if (failures[i]) {
      results.push_back(std::unexpected(std::move(*failures[i])));
    } else {
      results.push_back(std::move(found));
    }
  }
  return results;
}

}  // namespace veilcaster::engine
