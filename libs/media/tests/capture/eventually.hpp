#pragma once
// Waiting in tests for what another thread does.

#include <chrono>
#include <thread>

namespace veilcaster::media::testing {

// Polls `done` until it holds or 5 s have passed; returns its last answer.
template <class Predicate>
bool eventually(Predicate done) {
  using namespace std::chrono_literals;
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return done();
}

}  // namespace veilcaster::media::testing
