#include "veilcaster/media/frame_sink.hpp"

namespace veilcaster::media {

void FrameSink::send(FramePtr frame, core::TimePoint captured) {
  // The removal of the oldest frame and the queueing of the new one happen under the channel's
  // lock, so a concurrent receive can neither see a frame twice nor make this send fail.
  (void)sender_.send_drop_oldest(CapturedFrame{std::move(frame), captured});
}

FrameChannel make_frame_channel() {
  auto [sender, receiver] = core::bounded<CapturedFrame>(kFrameChannelCapacity);
  return FrameChannel{FrameSink(std::move(sender)), std::move(receiver)};
}

}  // namespace veilcaster::media
