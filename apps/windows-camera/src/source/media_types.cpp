/*
 * Builds the descriptor of the one stream the camera offers. Each entry of kVideoModes becomes an
 * NV12 media type, in table order, and the stream descriptor is made from all of them before its
 * current type and device-stream attributes are set. The first failing HRESULT ends the work and
 * is returned. The caller's pointer is assigned only after the last step has succeeded, so a
 * failure leaves it as it was.
 */
#include "source/media_types.hpp"

#include <mfapi.h>

#include <utility>

#include "com/missing_interfaces.hpp"

namespace veilcaster::camera {
namespace {

// Media Foundation keeps a size or ratio in one UINT64 with the first number in the upper half, so
// 1920 and 1080 give 0x0000078000000438. The widening must come before the shift, because shifting
// a 32-bit value by 32 is undefined.
UINT64 pack(std::uint32_t high, std::uint32_t low) { return (UINT64{high} << 32) | low; }

HRESULT create_media_type(const VideoMode& mode, MediaTypeMaker make_type, ComPtr<IMFMediaType>& out) {
  ComPtr<IMFMediaType> type;
  HRESULT hr = make_type(type.put());
  if (FAILED(hr)) return hr;
  // NV12 has one luma byte per pixel and half as many chroma bytes: 1920 * 1080 * 3 / 2 = 3110400.
  const UINT32 sample_size = mode.width * mode.height * 3 / 2;
  const std::pair<GUID, GUID> guids[] = {{MF_MT_MAJOR_TYPE, MFMediaType_Video}, {MF_MT_SUBTYPE, MFVideoFormat_NV12}};
  const std::pair<GUID, UINT64> pairs[] = {{MF_MT_FRAME_SIZE, pack(mode.width, mode.height)},
                                           {MF_MT_FRAME_RATE, pack(mode.frames_per_second, 1)},
                                           {MF_MT_PIXEL_ASPECT_RATIO, pack(1, 1)}};
  const std::pair<GUID, UINT32> numbers[] = {{MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive},
                                             {MF_MT_ALL_SAMPLES_INDEPENDENT, 1},
                                             {MF_MT_FIXED_SIZE_SAMPLES, 1},
                                             {MF_MT_SAMPLE_SIZE, sample_size},
                                             {MF_MT_DEFAULT_STRIDE, mode.width},
                                             {MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_0_255}};
  for (const auto& [key, value] : guids) {
    if (hr = type->SetGUID(key, value); FAILED(hr)) return hr;
  }
  for (const auto& [key, value] : pairs) {
    if (hr = type->SetUINT64(key, value); FAILED(hr)) return hr;
  }
  for (const auto& [key, value] : numbers) {
    if (hr = type->SetUINT32(key, value); FAILED(hr)) return hr;
  }
  out = std::move(type);
  return S_OK;
}

}  // namespace

HRESULT create_stream_descriptor(ComPtr<IMFStreamDescriptor>& out, MediaTypeMaker make_type) {
  std::array<ComPtr<IMFMediaType>, kVideoModes.size()> types;
  // Borrowed pointers for the plain array the API takes; `types` holds the references meanwhile.
  std::array<IMFMediaType*, kVideoModes.size()> raw{};
  for (std::size_t i = 0; i < kVideoModes.size(); ++i) {
    if (const HRESULT hr = create_media_type(kVideoModes[i], make_type, types[i]); FAILED(hr)) return hr;
    raw[i] = types[i].get();
  }

  ComPtr<IMFStreamDescriptor> descriptor;
  HRESULT hr = MFCreateStreamDescriptor(0, static_cast<DWORD>(raw.size()), raw.data(), descriptor.put());
  if (FAILED(hr)) return hr;
  ComPtr<IMFMediaTypeHandler> handler;
  if (hr = descriptor->GetMediaTypeHandler(handler.put()); FAILED(hr)) return hr;
  // Order in kVideoModes matters: whichever mode stands first becomes the default.
  if (hr = handler->SetCurrentMediaType(types[0].get()); FAILED(hr)) return hr;

  if (hr = descriptor->SetGUID(kDeviceStreamCategory, kPinNameVideoCapture); FAILED(hr)) return hr;
  const std::pair<GUID, UINT32> numbers[] = {{kDeviceStreamId, 0},
                                             {kDeviceStreamFrameServerShared, 1},
                                             {kDeviceStreamFrameSourceTypes, kFrameSourceTypeColor}};
  for (const auto& [key, value] : numbers) {
    if (hr = descriptor->SetUINT32(key, value); FAILED(hr)) return hr;
  }
  out = std::move(descriptor);
  return S_OK;
}

}  // namespace veilcaster::camera
