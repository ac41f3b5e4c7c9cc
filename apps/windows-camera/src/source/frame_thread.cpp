#include "source/frame_thread.hpp"

#include <mfapi.h>

#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "veilcaster/camera/pacing.hpp"
#include "veilcaster/camera/picture_source.hpp"
#include "source/shared_section.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::camera {
namespace {

// SetThreadDescription is missing from mingw-w64's headers; look it up so the library also loads
// where kernel32 lacks it.
void name_current_thread(const wchar_t* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (auto set = reinterpret_cast<SetDescription>(
            reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")))) {
      set(GetCurrentThread(), name);
    }
  }
}

HRESULT queue_sample(IMFMediaEventQueue* events, const std::vector<std::uint8_t>& picture, LONGLONG duration,
                     IUnknown* token) {
  const auto length = static_cast<DWORD>(picture.size());
  ComPtr<IMFMediaBuffer> buffer;
  HRESULT hr = MFCreateMemoryBuffer(length, buffer.put());
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  hr = buffer->Lock(&data, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  std::memcpy(data, picture.data(), length);
  hr = buffer->Unlock();
  if (FAILED(hr)) return hr;
  hr = buffer->SetCurrentLength(length);
  if (FAILED(hr)) return hr;

  ComPtr<IMFSample> sample;
  hr = MFCreateSample(sample.put());
  if (FAILED(hr)) return hr;
  if (hr = sample->AddBuffer(buffer.get()); FAILED(hr)) return hr;
  if (hr = sample->SetSampleTime(MFGetSystemTime()); FAILED(hr)) return hr;
  if (hr = sample->SetSampleDuration(duration); FAILED(hr)) return hr;
  if (token) {
    if (hr = sample->SetUnknown(MFSampleExtension_Token, token); FAILED(hr)) return hr;
  }
  return events->QueueEventParamUnk(MEMediaSample, GUID_NULL, S_OK, sample.get());
}

void frame_thread_main(RequestReceiver requests, ComPtr<IMFMediaEventQueue> events, StreamFormat format) {
  name_current_thread(L"veilcaster-camera");
  // The section stays mapped for as long as the thread serves from it.
  const std::optional<SharedSection> section = SharedSection::open();
  PictureSource pictures(section ? section->bytes() : std::span<std::byte>{}, format.width, format.height);
  const auto interval = frame_interval(format.frames_per_second);
  const LONGLONG duration = sample_duration_100ns(interval);
  FramePacer pacer(interval, FramePacer::Clock::now());

  while (std::optional<FrameRequest> message = requests.receive()) {
    if (message->is_stop) return;

    if (pacer.deadline() > FramePacer::Clock::now()) std::this_thread::sleep_until(pacer.deadline());
    pacer.sample_due(FramePacer::Clock::now());

    const HRESULT hr = queue_sample(events.get(), pictures.update(vcam::unix_millis()), duration, message->token.get());
    if (FAILED(hr)) {
      PROPVARIANT empty;
      PropVariantInit(&empty);
      events->QueueEventParamVar(MEError, GUID_NULL, hr, &empty);  // a shut-down queue refuses this too
    }
  }
}

}  // namespace

HRESULT start_frame_thread(RequestReceiver requests, ComPtr<IMFMediaEventQueue> events, StreamFormat format) {
  try {
    std::thread([requests = std::move(requests), events = std::move(events), format]() mutable {
      try {
        frame_thread_main(std::move(requests), std::move(events), format);
        // Out of memory for the picture, or any other failure: the thread ends, its receiver
        // goes and the stream's next request fails with MF_E_SHUTDOWN instead of the host
        // process terminating.
        // NOLINTNEXTLINE(bugprone-empty-catch): ending the thread is the whole of the handling
      } catch (...) {
      }
    }).detach();
    return S_OK;
  } catch (const std::system_error&) {
    return E_FAIL;
  }
}

}  // namespace veilcaster::camera
