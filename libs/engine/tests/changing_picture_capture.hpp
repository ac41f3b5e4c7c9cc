#pragma once
// A capture source for whole-engine tests and benchmarks that shows one still picture after
// the other: like the screen capture, it delivers a frame only when the picture changed.

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "veilcaster/engine/engine_deps.hpp"

namespace veilcaster::engine::testing {

class ShownPicture {
 public:
  explicit ShownPicture(media::FramePtr first) : frame_(std::move(first)) {}
  void show(media::FramePtr frame) {
    std::lock_guard held(lock_);
    frame_ = std::move(frame);
  }
  media::FramePtr current() const {
    std::lock_guard held(lock_);
    return frame_;
  }

 private:
  mutable std::mutex lock_;
  media::FramePtr frame_;
};

// The engine's capture start for a source that shows `shown`; looks for a change every 5 ms.
inline auto changing_picture_capture(std::shared_ptr<ShownPicture> shown) {
  return [shown = std::move(shown)](const core::SourceId&, const media::CaptureRequest&,
                                    media::FrameSink sink) -> core::Result<media::CaptureHandle> {
    auto stop = media::make_stop_flag();
    std::thread([stop, sink = std::move(sink), shown]() mutable {
      media::FramePtr sent;
      while (!media::stop_requested(stop)) {
        media::FramePtr frame = shown->current();
        if (frame != sent) sink.send(frame, core::SteadyClock::now());
        sent = std::move(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }).detach();
    return media::CaptureHandle::thread(stop);
  };
}

}  // namespace veilcaster::engine::testing
