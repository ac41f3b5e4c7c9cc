#pragma once
// The six NV12 media types of stream 0 and the stream descriptor that lists them.

#include <mfapi.h>
#include <mfidl.h>

#include <array>
#include <cstdint>

#include "com/com_ptr.hpp"

namespace veilcaster::camera {

struct VideoMode {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t frames_per_second;
};

// In the stream descriptor's order; entry 0 is the current type of a new source.
inline constexpr std::array<VideoMode, 6> kVideoModes = {{
    {1920, 1080, 30},
    {1920, 1080, 60},
    {1280, 720, 30},
    {1280, 720, 60},
    {2560, 1440, 30},
    {3840, 2160, 30},
}};

// Stream 0 with the six types, entry 0 current, and the device-stream attributes of a colour
// capture stream. A type that cannot be built fails the whole descriptor: a camera must not
// advertise a half-described format.
// `make_type` is MFCreateMediaType except in tests that make it fail.
using MediaTypeMaker = HRESULT(STDAPICALLTYPE*)(IMFMediaType** type);
HRESULT create_stream_descriptor(ComPtr<IMFStreamDescriptor>& out, MediaTypeMaker make_type = MFCreateMediaType);

}  // namespace veilcaster::camera
