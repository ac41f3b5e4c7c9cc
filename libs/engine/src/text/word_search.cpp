/*
 * Searches recognised lines for words on one thread per batch. start launches a worker, and
 * join_all waits for them all, gathers their results and empties the list for the next round.
 */
#include "text/word_search.hpp"

#include <system_error>

namespace veilcaster::engine {
namespace {

void run(const SpotRules& rules, WordSearchBatch& batch, WordSearchResults& results, bool& failed) {
  try {
    results = spot_worker(rules, batch);
  } catch (...) {  // whatever it was, the batch has no result and the thread ends normally
    failed = true;
  }
}

}  // namespace

WordSearchResults spot_worker(const SpotRules& rules, const WordSearchBatch& batch) {
  WordSearchResults results;
  for (const auto& line : batch)
    results.emplace_back(line.index, spot_line(rules, line.probabilities, line.read_width));
  return results;
}

WordSearchWorkers::~WordSearchWorkers() {
  for (auto& worker : workers_)
    if (worker->thread.joinable()) worker->thread.join();
}

void WordSearchWorkers::start(const SpotRules& rules, WordSearchBatch batch) {
  workers_.push_back(std::make_unique<Worker>());
  // The worker lives on the heap, so this pointer stays valid when the vector grows.
  Worker* w = workers_.back().get();
  w->batch = std::move(batch);
  try {
    // The rules are copied into the thread, but the vocabulary they point to must outlive it.
    w->thread = std::thread([rules, w] { run(rules, w->batch, w->results, w->failed); });
  } catch (const std::system_error&) {
    run(rules, w->batch, w->results, w->failed);
  }
}

core::Result<WordSearchResults> WordSearchWorkers::join_all() {
  WordSearchResults all;
  bool failed = false;
  for (auto& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
    // Read only after the join. One failed batch discards the results of all, yet the remaining
    // workers are still joined first.
    failed = failed || worker->failed;
    for (auto& result : worker->results) all.push_back(std::move(result));
  }
  workers_.clear();
  if (failed) return core::fail("Wortsuche");
  return all;
}

}  // namespace veilcaster::engine
