#pragma once
// CameraMediaStream: the media source's single video stream (identifier 0). Each RequestSample
// becomes a request to the current frame thread, which answers on this stream's event queue.

#include <mfidl.h>

#include <mutex>
#include <optional>

#include "com/com_object.hpp"
#include "com/com_ptr.hpp"
#include "com/missing_interfaces.hpp"
#include "source/frame_request.hpp"
#include "source/frame_thread.hpp"

namespace veilcaster::camera {

class CameraMediaStream final : public ComObject<IMFMediaStream2> {
 public:
  // The new stream has state STOPPED, no frame thread and one reference, which `out` takes.
  static HRESULT create(ComPtr<IMFMediaSource> source, ComPtr<IMFStreamDescriptor> descriptor,
                        ComPtr<CameraMediaStream>& out);

  // Replaces the frame thread by a new one for `format`, marks the stream running and queues
  // MEStreamStarted.
  HRESULT start_stream_thread(StreamFormat format);
  // Stops the frame thread, marks the stream stopped and queues MEStreamStopped.
  HRESULT stop();
  // Stops the frame thread, lets go of the source and shuts the event queue down.
  void shut_down();

  // IMFMediaEventGenerator
  HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override;
  HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
  HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
  HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extended_type, HRESULT status,
                                       const PROPVARIANT* value) override;
  // IMFMediaStream
  HRESULT STDMETHODCALLTYPE GetMediaSource(IMFMediaSource** source) override;
  HRESULT STDMETHODCALLTYPE GetStreamDescriptor(IMFStreamDescriptor** descriptor) override;
  HRESULT STDMETHODCALLTYPE RequestSample(IUnknown* token) override;
  // IMFMediaStream2
  HRESULT STDMETHODCALLTYPE SetStreamState(MF_STREAM_STATE state) override;
  HRESULT STDMETHODCALLTYPE GetStreamState(MF_STREAM_STATE* state) override;

 protected:
  void* find_interface(REFIID iid) override;

 private:
  CameraMediaStream(ComPtr<IMFMediaSource> source, ComPtr<IMFStreamDescriptor> descriptor,
                    ComPtr<IMFMediaEventQueue> events);
  ~CameraMediaStream() override = default;

  // Takes the sender out and asks its thread to stop once it has answered what is queued.
  void stop_frame_thread();
  HRESULT queue_plain_event(MediaEventType type);

  const ComPtr<IMFStreamDescriptor> descriptor_;
  const ComPtr<IMFMediaEventQueue> events_;

  std::mutex source_mutex_;
  ComPtr<IMFMediaSource> source_;

  std::mutex state_mutex_;
  MF_STREAM_STATE state_ = MF_STREAM_STATE_STOPPED;

  std::mutex sender_mutex_;
  std::optional<RequestSender> sender_;
};

}  // namespace veilcaster::camera
