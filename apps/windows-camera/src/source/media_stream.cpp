/*
 * Turns sample requests into messages for a detached frame thread, which answers on events_. Each
 * start makes a fresh channel and thread; sender_ is the link to the current one and is empty when
 * there is none. The source reference, the state and the sender have a mutex each, and no method
 * holds two of them at once. The media source calls start, stop and shut_down with its own locks
 * held, so none of these may call back into a source method that takes them.
 */
#include "source/media_stream.hpp"

#include <mfapi.h>
#include <mferror.h>

namespace veilcaster::camera {

HRESULT CameraMediaStream::create(ComPtr<IMFMediaSource> source, ComPtr<IMFStreamDescriptor> descriptor,
                                  ComPtr<CameraMediaStream>& out) {
  ComPtr<IMFMediaEventQueue> events;
  // The queue is made first because it is the step that reports failure by HRESULT; on that path
  // `out` is left untouched.
  const HRESULT hr = MFCreateEventQueue(events.put());
  if (FAILED(hr)) return hr;
  out = ComPtr<CameraMediaStream>::adopt(
      new CameraMediaStream(std::move(source), std::move(descriptor), std::move(events)));
  return S_OK;
}

CameraMediaStream::CameraMediaStream(ComPtr<IMFMediaSource> source, ComPtr<IMFStreamDescriptor> descriptor,
                                     ComPtr<IMFMediaEventQueue> events)
    : descriptor_(std::move(descriptor)), events_(std::move(events)), source_(std::move(source)) {}

void* CameraMediaStream::find_interface(REFIID iid) {
  if (iid == __uuidof(IMFMediaStream2) || iid == __uuidof(IMFMediaStream) || iid == __uuidof(IMFMediaEventGenerator)) {
    return static_cast<IMFMediaStream2*>(this);
  }
  return nullptr;
}

HRESULT CameraMediaStream::queue_plain_event(MediaEventType type) {
  PROPVARIANT empty;
  PropVariantInit(&empty);
  return events_->QueueEventParamVar(type, GUID_NULL, S_OK, &empty);
}

void CameraMediaStream::stop_frame_thread() {
  std::optional<RequestSender> old;
  {
    std::lock_guard lock(sender_mutex_);
    // Emptying the slot under the lock makes later RequestSample calls fail at once, while the
    // stop goes out through the local copy. The channel is first in, first out: with three
    // requests waiting, the thread handles those three before it sees the stop. Nothing here waits
    // for it to end.
    old.swap(sender_);
  }
  if (old) old->send(FrameRequest::stop());  // a thread that already ended needs no stop
}

HRESULT CameraMediaStream::start_stream_thread(StreamFormat format) {
  auto [sender, receiver] = make_request_channel();
  {
    std::lock_guard lock(sender_mutex_);
    // Stopping the old thread and installing the new sender is one locked step, so a request goes
    // either ahead of the stop or to the new thread, never behind the stop.
    if (sender_) sender_->send(FrameRequest::stop());
    sender_.emplace(std::move(sender));
  }
  const HRESULT hr = start_frame_thread(std::move(receiver), events_, format);
  if (FAILED(hr)) return hr;
  {
    // The state turns to running only once the thread exists; a failed start leaves it as it was.
    std::lock_guard lock(state_mutex_);
    state_ = MF_STREAM_STATE_RUNNING;
  }
  return queue_plain_event(MEStreamStarted);
}

HRESULT CameraMediaStream::stop() {
  stop_frame_thread();
  {
    std::lock_guard lock(state_mutex_);
    state_ = MF_STREAM_STATE_STOPPED;
  }
  return queue_plain_event(MEStreamStopped);
}

void CameraMediaStream::shut_down() {
  stop_frame_thread();
  ComPtr<IMFMediaSource> source;
  {
    std::lock_guard lock(source_mutex_);
    // Moved out under the lock but released after it, so source_mutex_ is not held while the
    // reference goes. Dropping it breaks the cycle between source and stream.
    source = std::move(source_);
  }
  source.reset();
  events_->Shutdown();
}

// The event methods need no state check or lock: events_ is const, and a shut-down queue answers
// MF_E_SHUTDOWN itself.
HRESULT CameraMediaStream::GetEvent(DWORD flags, IMFMediaEvent** event) { return events_->GetEvent(flags, event); }

HRESULT CameraMediaStream::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
  return events_->BeginGetEvent(callback, state);
}

HRESULT CameraMediaStream::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
  return events_->EndGetEvent(result, event);
}

HRESULT CameraMediaStream::QueueEvent(MediaEventType type, REFGUID extended_type, HRESULT status,
                                      const PROPVARIANT* value) {
  return events_->QueueEventParamVar(type, extended_type, status, value);
}

HRESULT CameraMediaStream::GetMediaSource(IMFMediaSource** source) {
  if (source == nullptr) return E_POINTER;
  // Test and copy share one lock, so shut_down cannot empty source_ between them.
  std::lock_guard lock(source_mutex_);
  if (!source_) return MF_E_SHUTDOWN;
  *source = ComPtr<IMFMediaSource>(source_).detach();
  return S_OK;
}

HRESULT CameraMediaStream::GetStreamDescriptor(IMFStreamDescriptor** descriptor) {
  if (descriptor == nullptr) return E_POINTER;
  *descriptor = ComPtr<IMFStreamDescriptor>(descriptor_).detach();
  return S_OK;
}

// Returns as soon as the request is queued; the sample follows later as an MEMediaSample event
// carrying the same token, by which the caller can match it.
HRESULT CameraMediaStream::RequestSample(IUnknown* token) {
  {
    std::lock_guard lock(state_mutex_);
    if (state_ != MF_STREAM_STATE_RUNNING) return MF_E_INVALIDREQUEST;
  }
  std::lock_guard lock(sender_mutex_);
  // A running state does not prove there is a thread, since SetStreamState can set it alone.
  if (!sender_) return MF_E_INVALIDREQUEST;
  // Sending fails when the thread has ended by itself, for example after running out of memory,
  // and its receiver is gone.
  if (!sender_->send(FrameRequest::sample(ComPtr<IUnknown>::share(token)))) return MF_E_SHUTDOWN;
  return S_OK;
}

// Records the state only: it starts or stops no thread and queues no event. Setting STOPPED makes
// RequestSample refuse while the thread stays waiting, so setting RUNNING again resumes with it.
HRESULT CameraMediaStream::SetStreamState(MF_STREAM_STATE state) {
  if (state == MF_STREAM_STATE_PAUSED) return E_NOTIMPL;
  std::lock_guard lock(state_mutex_);
  state_ = state;
  return S_OK;
}

HRESULT CameraMediaStream::GetStreamState(MF_STREAM_STATE* state) {
  if (state == nullptr) return E_POINTER;
  std::lock_guard lock(state_mutex_);
  *state = state_;
  return S_OK;
}

}  // namespace veilcaster::camera
