#pragma once
// The frame thread: one per start of the media stream. It answers each sample request, paced one
// frame interval apart, with the newest frame of the shared section scaled to the stream's size
// (black while the program does not publish) as an MEMediaSample event on the stream's queue.

#include <mfidl.h>
#include <mfobjects.h>

#include <cstdint>

#include "com/com_ptr.hpp"
#include "source/frame_request.hpp"

namespace veilcaster::camera {

struct StreamFormat {
  std::uint32_t width;
  std::uint32_t height;
  float frames_per_second;  // at least 1
};

// Starts a detached thread named "veilcaster-camera" serving `requests` until it receives a stop
// request or the sender goes away. Fails only when the thread cannot be started.
HRESULT start_frame_thread(RequestReceiver requests, ComPtr<IMFMediaEventQueue> events, StreamFormat format);

}  // namespace veilcaster::camera
