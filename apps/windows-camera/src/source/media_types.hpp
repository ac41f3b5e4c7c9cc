#pragma once
// The six NV12 media types of stream 0 and the stream descriptor that lists them.

#include <mfapi.h>
#include <mfidl.h>

#include "com/com_ptr.hpp"
#include "veilcaster/camera/video_modes.hpp"

namespace veilcaster::camera {

// The modes themselves: veilcaster/camera/video_modes.hpp (kVideoModes).
// Stream 0 with the six types, entry 0 current, and the device-stream attributes of a colour
// capture stream. A type that cannot be built fails the whole descriptor: a camera must not
// advertise a half-described format.
// `make_type` is MFCreateMediaType except in tests that make it fail.
using MediaTypeMaker = HRESULT(STDAPICALLTYPE*)(IMFMediaType** type);
HRESULT create_stream_descriptor(ComPtr<IMFStreamDescriptor>& out, MediaTypeMaker make_type = MFCreateMediaType);

}  // namespace veilcaster::camera
