/*
 * Drives one live video stream through start, stop and shutdown, and reports each step on the
 * source's event queue. Start reads the negotiated format, creates the stream if the slot is
 * empty, announces it, starts its frame thread and then reports the source as started.
 * stream_mutex_ guards the stream slot and state_mutex_ the state; most calls first ask
 * check_not_shutdown and fail with MF_E_SHUTDOWN once the source is shut down. Shutdown is final
 * and also gives back the Media Foundation startup reference.
 */
#include "source/media_source.hpp"

#include <mfapi.h>
#include <mferror.h>

#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::camera {
namespace {

// HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND): this source has no kernel-streaming properties.
constexpr HRESULT kNoKsSet = static_cast<HRESULT>(0x80070492);

// The format negotiated on stream 0 of `descriptor`: its current media type's frame size and
// rate (30 / 1 when the rate is absent, a denominator of 0 counting as 1, at least 1 per second).
HRESULT read_stream_format(IMFPresentationDescriptor* descriptor, StreamFormat& format) {
  BOOL selected = FALSE;
  ComPtr<IMFStreamDescriptor> stream;
  HRESULT hr = descriptor->GetStreamDescriptorByIndex(0, &selected, stream.put());
  if (FAILED(hr)) return hr;
  ComPtr<IMFMediaTypeHandler> handler;
  if (hr = stream->GetMediaTypeHandler(handler.put()); FAILED(hr)) return hr;
  ComPtr<IMFMediaType> type;
  if (hr = handler->GetCurrentMediaType(type.put()); FAILED(hr)) return hr;

  UINT64 size = 0;
  if (hr = type->GetUINT64(MF_MT_FRAME_SIZE, &size); FAILED(hr)) return hr;
  // MF_MT_FRAME_SIZE packs the width in the high 32 bits and the height in the low 32. 1920 x 1080
  // arrives as 0x0000078000000438: the shift leaves 0x780 = 1920, the narrowing cast keeps 0x438 =
  // 1080.
  const auto width = static_cast<std::uint32_t>(size >> 32);
  const auto height = static_cast<std::uint32_t>(size);
  // The frame thread allocates its picture from this size, and the caller's type need not be one
  // of ours: keep it within what the section can carry.
  if (width == 0 || height == 0 || width > vcam::kMaxFrameWidth || height > vcam::kMaxFrameHeight) {
    return MF_E_INVALIDMEDIATYPE;
  }

  UINT64 rate = 0;
  // The rate is packed the same way, numerator high and denominator low. 30000 / 1001 gives about
  // 29.97.
  if (FAILED(type->GetUINT64(MF_MT_FRAME_RATE, &rate))) rate = (UINT64{30} << 32) | 1;
  const auto numerator = static_cast<std::uint32_t>(rate >> 32);
  std::uint32_t denominator = static_cast<std::uint32_t>(rate);
  if (denominator == 0) denominator = 1;
  const float fps = static_cast<float>(numerator) / static_cast<float>(denominator);

  // Raising slow rates to 1 keeps the minimum that StreamFormat demands: 1 / 2 would be 0.5 and
  // becomes 1, and so does a numerator of 0. `format` is written only here, so a failure above
  // leaves the caller's value alone.
  format = StreamFormat{width, height, fps < 1.0f ? 1.0f : fps};
  return S_OK;
}

}  // namespace

CameraMediaSource::CameraMediaSource(ComPtr<IMFMediaEventQueue> events, ComPtr<IMFPresentationDescriptor> presentation,
                                     ComPtr<IMFStreamDescriptor> stream_descriptor, ComPtr<IMFAttributes> attributes)
    : events_(std::move(events)),
      presentation_(std::move(presentation)),
      stream_descriptor_(std::move(stream_descriptor)),
      attributes_(std::move(attributes)) {}

void* CameraMediaSource::find_interface(REFIID iid) {
  // These three interfaces form one inheritance chain and share a pointer. The casts matter
  // because the result is a void*: each base of this class has its own address within the object,
  // and a bare `this` would be wrong for the later ones.
  if (iid == __uuidof(IMFMediaSourceEx) || iid == __uuidof(IMFMediaSource) || iid == __uuidof(IMFMediaEventGenerator)) {
    return static_cast<IMFMediaSourceEx*>(this);
  }
  if (iid == __uuidof(IMFGetService)) return static_cast<IMFGetService*>(this);
  if (iid == __uuidof(IKsControl)) return static_cast<IKsControl*>(this);
  return nullptr;
}

// Takes state_mutex_ itself, so never call it with that mutex held: std::mutex is not recursive
// and the thread would deadlock.
HRESULT CameraMediaSource::check_not_shutdown() {
  std::lock_guard lock(state_mutex_);
  return state_ == SourceState::ShutDown ? MF_E_SHUTDOWN : S_OK;
}

HRESULT CameraMediaSource::queue_plain_event(MediaEventType type) {
  PROPVARIANT empty;
  PropVariantInit(&empty);
  return events_->QueueEventParamVar(type, GUID_NULL, S_OK, &empty);
}

// The state lock is already released when the queue is asked. GetEvent may block until an event
// arrives, and holding the lock through that wait would stall Start, Stop and Shutdown.
HRESULT CameraMediaSource::GetEvent(DWORD flags, IMFMediaEvent** event) {
  if (const HRESULT hr = check_not_shutdown(); FAILED(hr)) return hr;
  return events_->GetEvent(flags, event);
}

HRESULT CameraMediaSource::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
  if (const HRESULT hr = check_not_shutdown(); FAILED(hr)) return hr;
  return events_->BeginGetEvent(callback, state);
}

HRESULT CameraMediaSource::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
  if (const HRESULT hr = check_not_shutdown(); FAILED(hr)) return hr;
  return events_->EndGetEvent(result, event);
}

HRESULT CameraMediaSource::QueueEvent(MediaEventType type, REFGUID extended_type, HRESULT status,
                                      const PROPVARIANT* value) {
  if (const HRESULT hr = check_not_shutdown(); FAILED(hr)) return hr;
  return events_->QueueEventParamVar(type, extended_type, status, value);
}

HRESULT CameraMediaSource::GetCharacteristics(DWORD* characteristics) {
  if (const HRESULT hr = check_not_shutdown(); FAILED(hr)) return hr;
  if (characteristics == nullptr) return E_POINTER;
  *characteristics = MFMEDIASOURCE_IS_LIVE;
  return S_OK;
}

HRESULT CameraMediaSource::CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) {
  if (const HRESULT hr = check_not_shutdown(); FAILED(hr)) return hr;
  if (descriptor == nullptr) return E_POINTER;
  // A clone, so that a caller selecting or deselecting streams does not alter the descriptor kept
  // for the next caller.
  return presentation_->Clone(descriptor);
}

// The time format and start position are ignored, since a live source has nowhere to seek. The
// format is read before the slot is locked, so an unusable descriptor leaves a running stream
// undisturbed.
HRESULT CameraMediaSource::Start(IMFPresentationDescriptor* descriptor, const GUID*, const PROPVARIANT*) {
  if (const HRESULT hr = check_not_shutdown(); FAILED(hr)) return hr;
  if (descriptor == nullptr) return E_POINTER;
  StreamFormat format{};
  HRESULT hr = read_stream_format(descriptor, format);
  if (FAILED(hr)) return hr;

  std::lock_guard slot(stream_mutex_);
  MediaEventType announcement = MEUpdatedStream;
  // The first Start queues MENewStream and a later one MEUpdatedStream for the same object,
  // because the slot stays filled across Stop. The stream gets a reference to this source, which
  // closes a cycle that only Shutdown opens again.
  if (!stream_) {
    hr = CameraMediaStream::create(ComPtr<IMFMediaSource>::share(static_cast<IMFMediaSourceEx*>(this)),
                                   stream_descriptor_, stream_);
    if (FAILED(hr)) return hr;
    announcement = MENewStream;
  }
  hr = events_->QueueEventParamUnk(announcement, GUID_NULL, S_OK, static_cast<IMFMediaStream2*>(stream_.get()));
  if (FAILED(hr)) return hr;
  if (hr = stream_->start_stream_thread(format); FAILED(hr)) return hr;
  {
    std::lock_guard state(state_mutex_);
    state_ = SourceState::Started;
  }
  return queue_plain_event(MESourceStarted);
}

HRESULT CameraMediaSource::Stop() {
  if (const HRESULT hr = check_not_shutdown(); FAILED(hr)) return hr;
  {
    std::lock_guard slot(stream_mutex_);
    // A source that was never started has no stream; Stop then only sets the state and queues
    // MESourceStopped.
    if (stream_) {
      if (const HRESULT hr = stream_->stop(); FAILED(hr)) return hr;
    }
  }
  {
    std::lock_guard state(state_mutex_);
    state_ = SourceState::Stopped;
  }
  return queue_plain_event(MESourceStopped);
}

// Answers the same in every state, even after shutdown, as it does not look at the state.
HRESULT CameraMediaSource::Pause() { return MF_E_INVALID_STATE_TRANSITION; }

HRESULT CameraMediaSource::Shutdown() {
  ComPtr<CameraMediaStream> stream;
  {
    // Marking the state and emptying the slot is one step for every other method.
    std::lock_guard slot(stream_mutex_);
    std::lock_guard state(state_mutex_);
    // A repeated Shutdown succeeds without effect. This test keeps MFShutdown to one call per
    // source; a second would take away a startup reference that belongs to someone else.
    if (state_ == SourceState::ShutDown) return S_OK;
    state_ = SourceState::ShutDown;
    stream = std::move(stream_);
    // Runs with both source mutexes held, so the stream's shut_down must not call back into a
    // source method that locks either.
    if (stream) stream->shut_down();
  }
  stream.reset();
  events_->Shutdown();
  MFShutdown();  // balances the MFStartup of the activation that built this source
  return S_OK;
}

// Hands out the source's own store with a reference added, not a copy: what one caller sets, the
// next one sees.
HRESULT CameraMediaSource::GetSourceAttributes(IMFAttributes** attributes) {
  if (const HRESULT hr = check_not_shutdown(); FAILED(hr)) return hr;
  if (attributes == nullptr) return E_POINTER;
  *attributes = ComPtr<IMFAttributes>(attributes_).detach();
  return S_OK;
}

HRESULT CameraMediaSource::GetStreamAttributes(DWORD stream_id, IMFAttributes** attributes) {
  if (const HRESULT hr = check_not_shutdown(); FAILED(hr)) return hr;
  if (stream_id != 0) return MF_E_INVALIDSTREAMNUMBER;
  if (attributes == nullptr) return E_POINTER;
  // A stream descriptor is itself an attribute store, so the stream's attributes are another
  // interface of the same object; QueryInterface adds the caller's reference.
  return stream_descriptor_->QueryInterface(__uuidof(IMFAttributes), reinterpret_cast<void**>(attributes));
}

// The manager is accepted but not used: frames are delivered in plain memory buffers.
HRESULT CameraMediaSource::SetD3DManager(IUnknown*) { return S_OK; }

HRESULT CameraMediaSource::GetService(REFGUID, REFIID, LPVOID*) { return MF_E_UNSUPPORTED_SERVICE; }

HRESULT CameraMediaSource::KsProperty(PKSPROPERTY, ULONG, void*, ULONG, ULONG*) { return kNoKsSet; }
HRESULT CameraMediaSource::KsMethod(PKSMETHOD, ULONG, void*, ULONG, ULONG*) { return kNoKsSet; }
HRESULT CameraMediaSource::KsEvent(PKSEVENT, ULONG, void*, ULONG, ULONG*) { return kNoKsSet; }

}  // namespace veilcaster::camera
