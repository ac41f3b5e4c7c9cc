#pragma once
// CameraMediaSource: the live media source behind the virtual camera. It owns the one stream,
// creates it on the first Start, reports every transition on its own event queue and refuses
// pausing, services and kernel-streaming requests.

#include <mfidl.h>
// After mfidl.h: its ks headers clash with strmif.h when they come first. IKsControl is taken
// from here because this declaration returns an HRESULT (ks.h's returns an NTSTATUS).
#include <devicetopology.h>

#include <mutex>

#include "com/com_object.hpp"
#include "com/com_ptr.hpp"
#include "source/media_stream.hpp"

namespace veilcaster::camera {

enum class SourceState : std::uint8_t { Stopped = 0, Started = 1, ShutDown = 2 };

class CameraMediaSource final : public ComObject<IMFMediaSourceEx, IMFGetService, IKsControl> {
 public:
  // The new source is stopped, has no stream yet and one reference, which the caller takes.
  CameraMediaSource(ComPtr<IMFMediaEventQueue> events, ComPtr<IMFPresentationDescriptor> presentation,
                    ComPtr<IMFStreamDescriptor> stream_descriptor, ComPtr<IMFAttributes> attributes);

  // IMFMediaEventGenerator
  HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override;
  HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
  HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
  HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extended_type, HRESULT status,
                                       const PROPVARIANT* value) override;
  // IMFMediaSource
  HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override;
  HRESULT STDMETHODCALLTYPE CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) override;
  HRESULT STDMETHODCALLTYPE Start(IMFPresentationDescriptor* descriptor, const GUID* time_format,
                                  const PROPVARIANT* start_position) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Shutdown() override;
  // IMFMediaSourceEx
  HRESULT STDMETHODCALLTYPE GetSourceAttributes(IMFAttributes** attributes) override;
  HRESULT STDMETHODCALLTYPE GetStreamAttributes(DWORD stream_id, IMFAttributes** attributes) override;
  HRESULT STDMETHODCALLTYPE SetD3DManager(IUnknown* manager) override;
  // IMFGetService
  HRESULT STDMETHODCALLTYPE GetService(REFGUID service, REFIID iid, LPVOID* object) override;
  // IKsControl
  HRESULT STDMETHODCALLTYPE KsProperty(PKSPROPERTY property, ULONG property_length, void* data, ULONG data_length,
                                       ULONG* bytes_returned) override;
  HRESULT STDMETHODCALLTYPE KsMethod(PKSMETHOD method, ULONG method_length, void* data, ULONG data_length,
                                     ULONG* bytes_returned) override;
  HRESULT STDMETHODCALLTYPE KsEvent(PKSEVENT event, ULONG event_length, void* data, ULONG data_length,
                                    ULONG* bytes_returned) override;

 protected:
  void* find_interface(REFIID iid) override;

 private:
  ~CameraMediaSource() override = default;

  HRESULT check_not_shutdown();
  HRESULT queue_plain_event(MediaEventType type);

  const ComPtr<IMFMediaEventQueue> events_;
  const ComPtr<IMFPresentationDescriptor> presentation_;
  const ComPtr<IMFStreamDescriptor> stream_descriptor_;
  const ComPtr<IMFAttributes> attributes_;

  // Lock order wherever both are held: stream slot, then state.
  std::mutex stream_mutex_;
  ComPtr<CameraMediaStream> stream_;
  std::mutex state_mutex_;
  SourceState state_ = SourceState::Stopped;
};

}  // namespace veilcaster::camera
