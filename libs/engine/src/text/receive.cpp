// GCC 12 reports members of these larger job variants as possibly uninitialised where the
// channel moves a job out of its queue (a false positive of its flow analysis). The receives
// live in this file alone so that the warning is silenced for nothing else.
#if defined(__GNUC__) && !defined(__clang__)  // clang knows no -Wmaybe-uninitialized
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "text/receive.hpp"

namespace veilcaster::engine {

std::optional<TextJob> receive(core::Receiver<TextJob>& jobs) { return jobs.recv(); }
std::optional<ReadJob> receive(core::Receiver<ReadJob>& jobs) { return jobs.recv(); }

template <class Job>
std::optional<Job> take(core::Receiver<Job>& jobs) {
  auto job = jobs.try_recv();
  if (!job) return std::nullopt;
  return std::move(*job);
}
std::optional<TextJob> try_receive(core::Receiver<TextJob>& jobs) { return take(jobs); }
std::optional<ReadJob> try_receive(core::Receiver<ReadJob>& jobs) { return take(jobs); }

}  // namespace veilcaster::engine
