#include "veilcaster/core/heap_trimmer.hpp"

#include <condition_variable>
#include <mutex>

#include "veilcaster/core/platform.hpp"

namespace veilcaster::core {

HeapTrimmer::HeapTrimmer(std::function<void()> release, std::chrono::milliseconds interval)
    : thread_([release = std::move(release), interval](const std::stop_token& stop) {
        platform::name_current_thread("veilcaster-heap");
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (true) {
          // Nothing notifies `wake`: the wait ends at the interval, or at once when the trimmer
          // is destroyed and asks the thread to stop.
          (void)wake.wait_for(lock, stop, interval, [] { return false; });
          if (stop.stop_requested()) return;
          release();
        }
      }) {}

}  // namespace veilcaster::core
