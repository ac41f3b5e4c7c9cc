#pragma once
// The capture frame channel: capture threads hand frames to the engine through a `FrameSink`.
//
// The channel holds at most two frames. A send never blocks: when the channel is full the oldest
// queued frame is dropped, so a slow engine always sees the newest pictures rather than a backlog.

#include <utility>

#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/media/frame.hpp"

namespace veilcaster::media {

// A frame with the monotonic time at which its pixels were obtained.
struct CapturedFrame {
  FramePtr frame;
  core::TimePoint captured;
};

inline constexpr std::size_t kFrameChannelCapacity = 2;

// The capture side of the frame channel. Copies are cheap; each capture thread keeps its own.
class FrameSink {
 public:
  explicit FrameSink(core::Sender<CapturedFrame> sender) : sender_(std::move(sender)) {}

  // Queues the frame without waiting, dropping the oldest queued frame when the channel is full.
  // A frame that cannot be queued (the engine is gone) is dropped; nothing is reported.
  void send(FramePtr frame, core::TimePoint captured);

 private:
  core::Sender<CapturedFrame> sender_;
};

// The engine's frame channel: the sink it hands to every capture start, and its own receiver.
struct FrameChannel {
  FrameSink sink;
  core::Receiver<CapturedFrame> receiver;
};

FrameChannel make_frame_channel();

}  // namespace veilcaster::media
