#include "text/batch_reading.hpp"

#include <algorithm>
#include <atomic>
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
core::Result<void> read_batch(detect::TextRecognizer& recognizer, const SpotRules& rules, const ReadBatch& batch,
                              WordSearchWorkers& workers) {
  auto recognized = recognizer.recognize_at_width(batch.images, batch.width);
  if (!recognized) return std::unexpected(std::move(recognized.error()));
  WordSearchBatch search;
  for (std::size_t j = 0; j < batch.indices.size() && j < recognized->lines.size(); ++j)
    search.push_back({batch.indices[j], batch.read_widths[j], std::move(recognized->lines[j])});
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
    if (batches.empty() || batches.back().width != kind.line_width || batches.back().indices.size() >= kind.batch_size)
      batches.push_back(ReadBatch{kind.line_width, {}, {}, {}});
    batches.back().indices.push_back(i);
    batches.back().read_widths.push_back(lines[i].read_width);
  }
  return batches;
}

std::vector<core::Result<WordSearchResults>> read_batches(std::span<detect::TextRecognizer> recognizers,
                                                          const SpotRules& rules, std::span<const ReadBatch> batches) {
  std::vector<std::optional<core::Error>> failures(batches.size());
  std::vector<WordSearchWorkers> workers(batches.size());
  std::atomic<std::size_t> next{0};
  const auto take_batches = [&](detect::TextRecognizer& recognizer) {
    for (std::size_t i = next++; i < batches.size(); i = next++) {
      auto done = core::call_guarded([&] { return read_batch(recognizer, rules, batches[i], workers[i]); });
      if (!done) failures[i] = std::move(done.error());
    }
  };
  std::vector<std::thread> threads;
  // The first recogniser reads on the calling thread, the others beside it.
  for (std::size_t r = 1; r < recognizers.size() && r < batches.size(); ++r) {
    try {
      threads.emplace_back(take_batches, std::ref(recognizers[r]));
    } catch (const std::system_error&) {
      break;  // the calling thread takes the rest
    }
  }
  if (!recognizers.empty()) take_batches(recognizers[0]);
  for (auto& thread : threads) thread.join();

  std::vector<core::Result<WordSearchResults>> results;
  for (std::size_t i = 0; i < batches.size(); ++i) {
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
