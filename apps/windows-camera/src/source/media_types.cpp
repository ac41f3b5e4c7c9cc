#include "source/media_types.hpp"

#include <mfapi.h>

#include "com/missing_interfaces.hpp"

namespace veilcaster::camera {
namespace {

UINT64 pack(std::uint32_t high, std::uint32_t low) { return (UINT64{high} << 32) | low; }

HRESULT create_media_type(const VideoMode& mode, MediaTypeMaker make_type, ComPtr<IMFMediaType>& out) {
  ComPtr<IMFMediaType> type;
  HRESULT hr = make_type(type.put());
  if (FAILED(hr)) return hr;
  const UINT32 sample_size = mode.width * mode.height * 3 / 2;
  if (FAILED(hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) ||
      FAILED(hr = type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12)) ||
      FAILED(hr = type->SetUINT64(MF_MT_FRAME_SIZE, pack(mode.width, mode.height))) ||
      FAILED(hr = type->SetUINT64(MF_MT_FRAME_RATE, pack(mode.frames_per_second, 1))) ||
      FAILED(hr = type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, pack(1, 1))) ||
      FAILED(hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive)) ||
      FAILED(hr = type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, 1)) ||
      FAILED(hr = type->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, 1)) ||
      FAILED(hr = type->SetUINT32(MF_MT_SAMPLE_SIZE, sample_size)) ||
      FAILED(hr = type->SetUINT32(MF_MT_DEFAULT_STRIDE, mode.width)) ||
      FAILED(hr = type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_0_255))) {
    return hr;
  }
  out = std::move(type);
  return S_OK;
}

}  // namespace

HRESULT create_stream_descriptor(ComPtr<IMFStreamDescriptor>& out, MediaTypeMaker make_type) {
  std::array<ComPtr<IMFMediaType>, kVideoModes.size()> types;
  std::array<IMFMediaType*, kVideoModes.size()> raw{};
  for (std::size_t i = 0; i < kVideoModes.size(); ++i) {
    if (const HRESULT hr = create_media_type(kVideoModes[i], make_type, types[i]); FAILED(hr)) return hr;
    raw[i] = types[i].get();
  }

  ComPtr<IMFStreamDescriptor> descriptor;
  HRESULT hr = MFCreateStreamDescriptor(0, static_cast<DWORD>(raw.size()), raw.data(), descriptor.put());
  if (FAILED(hr)) return hr;
  ComPtr<IMFMediaTypeHandler> handler;
  if (FAILED(hr = descriptor->GetMediaTypeHandler(handler.put()))) return hr;
  if (FAILED(hr = handler->SetCurrentMediaType(types[0].get()))) return hr;

  if (FAILED(hr = descriptor->SetGUID(kDeviceStreamCategory, kPinNameVideoCapture)) ||
      FAILED(hr = descriptor->SetUINT32(kDeviceStreamId, 0)) ||
      FAILED(hr = descriptor->SetUINT32(kDeviceStreamFrameServerShared, 1)) ||
      FAILED(hr = descriptor->SetUINT32(kDeviceStreamFrameSourceTypes, kFrameSourceTypeColor))) {
    return hr;
  }
  out = std::move(descriptor);
  return S_OK;
}

}  // namespace veilcaster::camera
