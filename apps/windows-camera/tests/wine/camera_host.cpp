/*
 * Loads the camera library and wraps its COM objects in helpers for the tests. The usual path runs
 * from camera_library through a class factory to an activate object, its media source and a
 * started stream, whose events are polled and turned into plain Sample values. Many helpers record
 * a failed expectation and carry on, so a caller may still receive a null pointer. Source and
 * stream have separate event queues, and taking an event removes it for later readers.
 */
#include "camera_host.hpp"

#include <gtest/gtest.h>
#include <mferror.h>

#include <thread>

#include "com/camera_class.hpp"

namespace veilcaster::camera::test {

// Cuts the path after its last backslash: "C:\t\host.exe" gives "C:\t\". File names can therefore
// be appended directly.
std::wstring host_folder() {
  wchar_t path[4096];
  const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

namespace {
template <class Function>
Function export_of(HMODULE module, const char* name) {
  // GetProcAddress gives null for a missing export, and the casts keep it null for the caller to
  // check.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
}  // namespace

const CameraLibrary& camera_library() {
  // Initialised once, on the first call. If the lambda throws, the static stays uninitialised and
  // the next call tries again. The module is not freed here, so the function pointers stay usable.
  static const CameraLibrary library = [] {
    CameraLibrary l{};
    l.path = host_folder() + L"veilcaster_camera.dll";
    l.module = LoadLibraryW(l.path.c_str());
    if (l.module == nullptr) throw std::runtime_error("veilcaster_camera.dll does not load");
    l.get_class_object = export_of<decltype(l.get_class_object)>(l.module, "DllGetClassObject");
    l.can_unload_now = export_of<decltype(l.can_unload_now)>(l.module, "DllCanUnloadNow");
    l.register_server = export_of<decltype(l.register_server)>(l.module, "DllRegisterServer");
    l.unregister_server = export_of<decltype(l.unregister_server)>(l.module, "DllUnregisterServer");
    if (!l.get_class_object || !l.can_unload_now || !l.register_server || !l.unregister_server) {
      throw std::runtime_error("veilcaster_camera.dll lacks an export");
    }
    return l;
  }();
  return library;
}

ComPtr<IClassFactory> class_factory() {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(camera_library().get_class_object(kCameraClassId, __uuidof(IClassFactory),
                                              reinterpret_cast<void**>(factory.put())),
            S_OK);
  return factory;
}

ComPtr<IMFActivate> new_activate() {
  ComPtr<IMFActivate> activate;
  EXPECT_EQ(class_factory()->CreateInstance(nullptr, __uuidof(IMFActivate), reinterpret_cast<void**>(activate.put())),
            S_OK);
  return activate;
}

ComPtr<IMFMediaSource> activate_source(IMFActivate* activate) {
  ComPtr<IMFMediaSource> source;
  EXPECT_EQ(activate->ActivateObject(__uuidof(IMFMediaSource), reinterpret_cast<void**>(source.put())), S_OK);
  return source;
}

// A C++ call passes the identifier by reference and cannot express null. A COM object begins with
// its vtable pointer, and slot 0 is QueryInterface, so the call is made through that slot with a
// pointer parameter.
HRESULT query_with_null_iid(IUnknown* object, void** out) {
  using Query = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, const IID*, void**);
  Query query = (*reinterpret_cast<Query**>(object))[0];
  return query(object, nullptr, out);
}

// COM promises that asking one object for IUnknown gives the same pointer each time, whichever
// interface is asked. Other interface pointers cannot be compared this way.
ComPtr<IUnknown> identity_of(IUnknown* object) {
  ComPtr<IUnknown> identity;
  EXPECT_EQ(object->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(identity.put())), S_OK);
  return identity;
}

ComPtr<IMFMediaEvent> next_event(IMFMediaEventGenerator* generator, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ComPtr<IMFMediaEvent> event;
    // Polls without waiting, because a blocking GetEvent has no time limit.
    const HRESULT hr = generator->GetEvent(MF_EVENT_FLAG_NO_WAIT, event.put());
    if (SUCCEEDED(hr)) return event;
    // Only an empty queue is worth another try; an error such as a shut-down generator returns
    // null at once instead of using up the timeout.
    if (hr != MF_E_NO_EVENTS_AVAILABLE || std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

MediaEventType type_of(IMFMediaEvent* event) {
  MediaEventType type = MEUnknown;
  EXPECT_EQ(event->GetType(&type), S_OK);
  return type;
}

// The quiet period starts anew for each event, so a busy queue can keep this running far longer
// than `quiet`.
std::vector<MediaEventType> drain_event_types(IMFMediaEventGenerator* generator, std::chrono::milliseconds quiet) {
  std::vector<MediaEventType> types;
  while (ComPtr<IMFMediaEvent> event = next_event(generator, quiet)) types.push_back(type_of(event.get()));
  return types;
}

ComPtr<IUnknown> event_object(IMFMediaEvent* event) {
  PROPVARIANT value;
  PropVariantInit(&value);
  if (FAILED(event->GetValue(&value)) || value.vt != VT_UNKNOWN) {
    PropVariantClear(&value);
    return nullptr;
  }
  // PropVariantClear drops the variant's own reference, so the result must hold one before that
  // call.
  ComPtr<IUnknown> object = ComPtr<IUnknown>::share(value.punkVal);
  PropVariantClear(&value);
  return object;
}

std::optional<Sample> next_sample(IMFMediaEventGenerator* stream, std::chrono::milliseconds timeout) {
  ComPtr<IMFMediaEvent> event = next_event(stream, timeout);
  if (!event) return std::nullopt;
  return sample_of(event.get());
}

std::optional<Sample> sample_of(IMFMediaEvent* event) {
  if (type_of(event) != MEMediaSample) return std::nullopt;
  HRESULT status = E_FAIL;
  if (FAILED(event->GetStatus(&status)) || status != S_OK) return std::nullopt;
  ComPtr<IMFSample> sample;
  if (FAILED(event_object(event).query(sample))) return std::nullopt;

  Sample result;
  ComPtr<IMFMediaBuffer> buffer;
  if (FAILED(sample->ConvertToContiguousBuffer(buffer.put()))) return std::nullopt;
  BYTE* data = nullptr;
  DWORD length = 0;
  if (FAILED(buffer->Lock(&data, nullptr, &length))) return std::nullopt;
  // The buffer's memory may be used only between Lock and Unlock, so the bytes are copied out
  // here.
  result.bytes.assign(data, data + length);
  buffer->Unlock();
  sample->GetSampleTime(&result.time);
  sample->GetSampleDuration(&result.duration);
  // The token is optional: a sample without one is still a valid result.
  if (FAILED(sample->GetUnknown(MFSampleExtension_Token, __uuidof(IUnknown),
                                reinterpret_cast<void**>(result.token.put())))) {
    result.token.reset();
  }
  return result;
}

namespace {
ComPtr<IMFMediaTypeHandler> stream_zero_handler(IMFPresentationDescriptor* presentation) {
  BOOL selected = FALSE;
  ComPtr<IMFStreamDescriptor> stream;
  EXPECT_EQ(presentation->GetStreamDescriptorByIndex(0, &selected, stream.put()), S_OK);
  ComPtr<IMFMediaTypeHandler> handler;
  // E_POINTER stands in when there is no stream, so the expectation fails without a call through
  // null.
  EXPECT_EQ(stream.get() ? stream->GetMediaTypeHandler(handler.put()) : E_POINTER, S_OK);
  return handler;
}
}  // namespace

ComPtr<IMFPresentationDescriptor> descriptor_with(IMFMediaSource* source, IMFMediaType* type) {
  ComPtr<IMFPresentationDescriptor> presentation;
  EXPECT_EQ(source->CreatePresentationDescriptor(presentation.put()), S_OK);
  // The type is selected on the descriptor, and the source learns of it when that descriptor is
  // passed to Start.
  EXPECT_EQ(stream_zero_handler(presentation.get())->SetCurrentMediaType(type), S_OK);
  return presentation;
}

ComPtr<IMFMediaType> offered_type(IMFMediaSource* source, DWORD index) {
  ComPtr<IMFPresentationDescriptor> presentation;
  EXPECT_EQ(source->CreatePresentationDescriptor(presentation.put()), S_OK);
  ComPtr<IMFMediaType> type;
  EXPECT_EQ(stream_zero_handler(presentation.get())->GetMediaTypeByIndex(index, type.put()), S_OK);
  return type;
}

ComPtr<IMFMediaType> video_type(std::uint32_t width, std::uint32_t height,
                                std::optional<std::pair<std::uint32_t, std::uint32_t>> rate) {
  ComPtr<IMFMediaType> type;
  EXPECT_EQ(MFCreateMediaType(type.put()), S_OK);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
  type->SetUINT64(MF_MT_FRAME_SIZE, (UINT64{width} << 32) | height);
  // The rate is a numerator and denominator, so {60, 1} means 60 frames per second.
  if (rate) type->SetUINT64(MF_MT_FRAME_RATE, (UINT64{rate->first} << 32) | rate->second);
  return type;
}

// Expects the source queue to hold the stream announcement and then MESourceStarted, with nothing
// before them. A caller restarting a source must have drained its older source events first.
ComPtr<IMFMediaStream> start_and_take_stream(IMFMediaSource* source, IMFMediaType* type) {
  ComPtr<IMFMediaStream> stream;
  EXPECT_EQ(source->Start(descriptor_with(source, type).get(), nullptr, nullptr), S_OK);
  ComPtr<IMFMediaEvent> announced = next_event(source);
  if (!announced) {
    ADD_FAILURE() << "no stream announced";
    return stream;
  }
  const MediaEventType kind = type_of(announced.get());
  // A first start announces a new stream, a restart an updated one; both carry the stream object.
  EXPECT_TRUE(kind == MENewStream || kind == MEUpdatedStream) << kind;
  EXPECT_EQ(event_object(announced.get()).query(stream), S_OK);
  ComPtr<IMFMediaEvent> started = next_event(source);
  EXPECT_TRUE(started && type_of(started.get()) == MESourceStarted);
  // A restart's stream queue may still carry samples of the previous thread before this.
  for (;;) {
    ComPtr<IMFMediaEvent> event = stream ? next_event(stream.get()) : nullptr;
    if (!event) {
      ADD_FAILURE() << "no MEStreamStarted";
      break;
    }
    if (type_of(event.get()) == MEStreamStarted) break;
  }
  return stream;
}

// Members are initialised in declaration order, and each one here is made from the one before it.
RunningCamera::RunningCamera(IMFMediaType* type)
    : activate(new_activate()),
      source(activate_source(activate.get())),
      stream(start_and_take_stream(source.get(), type)) {}

// Shuts the source down while the members still hold their references; they are released after
// this body.
RunningCamera::~RunningCamera() {
  if (source) source->Shutdown();
}

// `command` is taken by value because CreateProcessW may write into the command line buffer.
DWORD run_process(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    // The offset keeps start failures apart from small exit codes: error 2 becomes 1002.
    return 1000 + GetLastError();
  }
  WaitForSingleObject(process.hProcess, 60'000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

DWORD run_frame_writer(const std::wstring& arguments) {
  // The quotes keep a folder name with spaces part of the program path.
  return run_process(L"\"" + host_folder() + L"camera_frame_writer.exe\" " + arguments);
}

}  // namespace veilcaster::camera::test
