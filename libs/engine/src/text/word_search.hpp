#pragma once
// The short-lived threads that search recognised batches for words while the next batch is
// being recognised.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "text/text_reader.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::engine {

struct RecognizedLine {
  std::size_t index = 0;  // the line's place in the frame's line list
  std::uint32_t read_width = 8;
  std::shared_ptr<const std::vector<float>> batch_values;  // the recogniser's output that holds the line
  std::span<const float> probabilities;                    // the line's part of it
};
using WordSearchBatch = std::vector<RecognizedLine>;
using WordSearchResults = std::vector<std::pair<std::size_t, LineHits>>;

// The body of one worker: the spans of every line of its batch, in order.
WordSearchResults spot_worker(const SpotRules& rules, const WordSearchBatch& batch);

// Workers of one width class. Every worker has ended when this is released, also after a
// failure on the way.
class WordSearchWorkers {
 public:
  WordSearchWorkers() = default;
  WordSearchWorkers(const WordSearchWorkers&) = delete;
  WordSearchWorkers& operator=(const WordSearchWorkers&) = delete;
  ~WordSearchWorkers();

  // Starts a worker on the batch. When the system cannot start a thread, the batch is searched
  // on the calling thread instead.
  void start(const SpotRules& rules, WordSearchBatch batch);
  // Joins the workers in the order they were started; their results in that order.
  core::Result<WordSearchResults> join_all();

 private:
  struct Worker {
    WordSearchBatch batch;
    WordSearchResults results;
    bool failed = false;
    std::thread thread;
  };
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace veilcaster::engine
