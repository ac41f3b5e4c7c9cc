#pragma once
// The test host's side of the camera stack: it loads veilcaster_camera.dll from its own folder
// as the system would, and drives the objects it hands out.

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "com/com_ptr.hpp"

namespace veilcaster::camera::test {

struct CameraLibrary {
  HMODULE module;
  std::wstring path;
  HRESULT(STDAPICALLTYPE* get_class_object)(REFCLSID, REFIID, void**);
  HRESULT(STDAPICALLTYPE* can_unload_now)();
  HRESULT(STDAPICALLTYPE* register_server)();
  HRESULT(STDAPICALLTYPE* unregister_server)();
};

// Loaded on first use, for the whole test run.
const CameraLibrary& camera_library();
// The folder of the test host (and of the library and the frame writer), with a trailing backslash.
std::wstring host_folder();

ComPtr<IClassFactory> class_factory();
ComPtr<IMFActivate> new_activate();
ComPtr<IMFMediaSource> activate_source(IMFActivate* activate);

// QueryInterface through the vtable with a null interface identifier, as a C caller can.
HRESULT query_with_null_iid(IUnknown* object, void** out);
ComPtr<IUnknown> identity_of(IUnknown* object);

// The next event of `generator`, or null when none arrives within `timeout`.
ComPtr<IMFMediaEvent> next_event(IMFMediaEventGenerator* generator,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5));
MediaEventType type_of(IMFMediaEvent* event);
// The event types that are queued within `quiet` of each other, in order.
std::vector<MediaEventType> drain_event_types(IMFMediaEventGenerator* generator,
                                              std::chrono::milliseconds quiet = std::chrono::milliseconds(200));
ComPtr<IUnknown> event_object(IMFMediaEvent* event);

struct Sample {
  std::vector<std::uint8_t> bytes;
  LONGLONG time = 0;
  LONGLONG duration = 0;
  ComPtr<IUnknown> token;  // null when the sample carries none
};
// The next event of the stream, which must be an MEMediaSample; nothing on a time-out or another event.
std::optional<Sample> next_sample(IMFMediaEventGenerator* stream,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
// The sample of an MEMediaSample event with status S_OK; nothing for any other event.
std::optional<Sample> sample_of(IMFMediaEvent* event);

// A presentation descriptor of `source` whose stream 0 has `type` as its current media type.
ComPtr<IMFPresentationDescriptor> descriptor_with(IMFMediaSource* source, IMFMediaType* type);
// Entry `index` of stream 0's media types.
ComPtr<IMFMediaType> offered_type(IMFMediaSource* source, DWORD index);
// An NV12 type of this size; the rate is left out when `rate` is empty.
ComPtr<IMFMediaType> video_type(std::uint32_t width, std::uint32_t height,
                                std::optional<std::pair<std::uint32_t, std::uint32_t>> rate);

// Starts `source` on `type` and returns its stream from the announcing event; the start events
// of both queues are consumed.
ComPtr<IMFMediaStream> start_and_take_stream(IMFMediaSource* source, IMFMediaType* type);

// A source started on `type`, with its stream; start events are consumed. Shut down on destruction.
struct RunningCamera {
  RunningCamera(IMFMediaType* type);
  ~RunningCamera();
  ComPtr<IMFActivate> activate;
  ComPtr<IMFMediaSource> source;
  ComPtr<IMFMediaStream> stream;
};

// Runs a program to its end and returns its exit code (1000 + the error when it does not start).
DWORD run_process(std::wstring command);
// Runs the frame writer (see frame_writer.cpp) and returns its exit code.
DWORD run_frame_writer(const std::wstring& arguments);

}  // namespace veilcaster::camera::test
