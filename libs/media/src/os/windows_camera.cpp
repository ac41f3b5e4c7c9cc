// Cameras on Windows through Media Foundation: the video capture devices MFEnumDeviceSources
// finds, each opened as a media source and read through a source reader in one of its own
// (native) formats.
#include <windows.h>

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <cstring>

#include <fmt/format.h>

#include "veilcaster/core/os/windows_system.hpp"
#include "veilcaster/media/camera.hpp"

namespace veilcaster::media {
namespace {

using Microsoft::WRL::ComPtr;

// Lists cameras and reads pictures from one of them through a synchronous source reader. The
// driver's open() starts COM and Media Foundation, enumerates the devices, activates the one that
// the index or symbolic link selects, and gives scope, source and reader to the camera object,
// which keeps them for its lifetime. start() looks for the native type equal to the wanted format
// and makes it current, and next_frame() then copies one sample into a reused buffer. A frame's
// size and pixel format come from the last successful start(), so that has to come first.
core::Error hresult_error(HRESULT result, std::string_view context) {
  return core::Error(core::windows::error_text(static_cast<std::uint32_t>(result))).context(std::string(context));
}

// COM on the calling thread for as long as the object lives (a thread that has COM already in
// another mode keeps it), and Media Foundation started.
class MediaFoundationScope {
 public:
  // COM counts its initialisations per thread, so a scope has to end on the thread that created
  // it.
  MediaFoundationScope() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE, for a thread already in this mode, is a success too and needs its own
    // CoUninitialize. When the thread is in another mode the call fails and adds nothing, so the
    // destructor must not undo it.
    com_initialised_ = SUCCEEDED(com);
    started_ = MFStartup(MF_VERSION, MFSTARTUP_LITE);
  }
  ~MediaFoundationScope() {
    // Runs in reverse order of the constructor, and each half only if its start succeeded.
    if (SUCCEEDED(started_)) MFShutdown();
    if (com_initialised_) CoUninitialize();
  }
  // A copy would shut down and uninitialise a second time for a single start.
  MediaFoundationScope(const MediaFoundationScope&) = delete;
  MediaFoundationScope& operator=(const MediaFoundationScope&) = delete;

  core::Status status() const {
    if (FAILED(started_)) return core::fail(hresult_error(started_, "Media Foundation"));
    return {};
  }

 private:
  bool com_initialised_ = false;
  HRESULT started_ = E_FAIL;
};

// The capture devices' activation objects, released with the list.
class DeviceList {
 public:
  static core::Result<DeviceList> enumerate() {
    ComPtr<IMFAttributes> attributes;
    if (HRESULT r = MFCreateAttributes(&attributes, 1); FAILED(r)) return core::fail(hresult_error(r, "Kameras"));
    attributes->SetGUID(MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_GUID);
    IMFActivate** devices = nullptr;
    UINT32 count = 0;
    if (HRESULT r = MFEnumDeviceSources(attributes.Get(), &devices, &count); FAILED(r)) {
      return core::fail(hresult_error(r, "Kameras"));
    }
    DeviceList list;
    // Attach takes over the reference that the enumeration handed out without adding one, so each
    // ComPtr releases its device exactly once. With no cameras the loop does not run and the list
    // is empty, which is not an error.
    for (UINT32 i = 0; i < count; ++i) list.devices_.emplace_back().Attach(devices[i]);
    // Frees only the array; the objects it pointed to now belong to the list.
    CoTaskMemFree(static_cast<void*>(devices));
    return list;
  }

  const std::vector<ComPtr<IMFActivate>>& devices() const { return devices_; }

 private:
  std::vector<ComPtr<IMFActivate>> devices_;
};

// An attribute that is absent or unreadable gives an empty string rather than an error. The text
// is allocated by the call and has to be freed here once it is converted.
std::string string_attribute(IMFActivate* device, const GUID& key) {
  wchar_t* value = nullptr;
  UINT32 length = 0;
  if (FAILED(device->GetAllocatedString(key, &value, &length))) return {};
  std::string text = core::windows::narrow(std::wstring_view(value, length));
  CoTaskMemFree(value);
  return text;
}

std::optional<CameraPixelFormat> pixel_format_of(const GUID& subtype) {
  if (subtype == MFVideoFormat_MJPG) return CameraPixelFormat::Mjpeg;
  if (subtype == MFVideoFormat_YUY2) return CameraPixelFormat::Yuyv;
  if (subtype == MFVideoFormat_NV12) return CameraPixelFormat::Nv12;
  if (subtype == MFVideoFormat_L8) return CameraPixelFormat::Gray;
  return std::nullopt;  // formats the conversion does not read (RGB24 comes bottom-up)
}

// A native media type as a format, when it is one the conversion reads.
std::optional<CameraFormat> format_of(IMFMediaType* type) {
  GUID subtype{};
  if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) return std::nullopt;
  const auto pixel_format = pixel_format_of(subtype);
  if (!pixel_format) return std::nullopt;
  UINT32 width = 0, height = 0, numerator = 0, denominator = 0;
  if (FAILED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height))) return std::nullopt;
  // Stays 0 when the type states no usable rate, and the format is still offered. 30000/1001
  // becomes about 29.97.
  float fps = 0;
  if (SUCCEEDED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &numerator, &denominator)) && denominator != 0) {
    fps = static_cast<float>(numerator) / static_cast<float>(denominator);
  }
  return CameraFormat{width, height, fps, *pixel_format};
}

constexpr DWORD kVideoStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

class MediaFoundationCamera final : public CameraDevice {
 public:
  MediaFoundationCamera(std::unique_ptr<MediaFoundationScope> scope, ComPtr<IMFMediaSource> source,
                        ComPtr<IMFSourceReader> reader)
      : scope_(std::move(scope)), source_(std::move(source)), reader_(std::move(reader)) {}
  // The reader goes before the source it reads from is shut down. Releasing the source alone would
  // not do, as a media source expects an explicit Shutdown from whoever activated it.
  ~MediaFoundationCamera() override {
    reader_.Reset();
    if (source_) source_->Shutdown();
  }

  std::vector<CameraFormat> formats() override {
    std::vector<CameraFormat> result;
    for (DWORD i = 0;; ++i) {
      ComPtr<IMFMediaType> type;
      // The call fails for the first index past the last native type, which ends the loop.
      if (FAILED(reader_->GetNativeMediaType(kVideoStream, i, &type))) break;
      if (auto format = format_of(type.Get())) result.push_back(*format);
    }
    return result;
  }

  core::Status start(const CameraFormat& format) override {
    for (DWORD i = 0;; ++i) {
      ComPtr<IMFMediaType> type;
      if (FAILED(reader_->GetNativeMediaType(kVideoStream, i, &type))) break;
      // The rate is compared exactly as a float. That works for a format taken from formats(),
      // because both sides come from the same division in format_of(). A type that format_of()
      // cannot express is nullopt, never equals the request, and is passed over.
      if (format_of(type.Get()) != format) continue;
      if (HRESULT r = reader_->SetCurrentMediaType(kVideoStream, nullptr, type.Get()); FAILED(r)) {
        return core::fail(hresult_error(r, "Format setzen"));
      }
      // Set only after the reader has accepted the type, so a refused format does not change how
      // later frames are described.
      format_ = format;
      return {};
    }
    return core::fail("Format nicht angeboten");
  }

  // The source reader waits until the camera delivers; cameras deliver at their frame rate, so
  // the wait is that long rather than `timeout`.
  core::Result<std::optional<CameraFrame>> next_frame(core::Duration) override {
    DWORD flags = 0;
    LONGLONG time = 0;
    ComPtr<IMFSample> sample;
    if (HRESULT r = reader_->ReadSample(kVideoStream, 0, nullptr, &flags, &time, &sample); FAILED(r)) {
      return core::fail(hresult_error(r, "Bild lesen"));
    }
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) return core::fail("Kamera liefert nicht mehr");
    // A read can succeed without a picture, for instance at a gap in the stream; the caller gets
    // "no frame" and may ask again.
    if (!sample) return std::optional<CameraFrame>{};
    ComPtr<IMFMediaBuffer> buffer;
    // A sample may consist of several buffers; this gives one block that can be copied in a single
    // step.
    if (HRESULT r = sample->ConvertToContiguousBuffer(&buffer); FAILED(r)) {
      return core::fail(hresult_error(r, "Bild lesen"));
    }
    BYTE* data = nullptr;
    DWORD length = 0;
    if (HRESULT r = buffer->Lock(&data, nullptr, &length); FAILED(r)) return core::fail(hresult_error(r, "Bild lesen"));
    // Copied while the buffer is locked, as the pointer is valid only until Unlock. The vector
    // keeps its storage between frames, and the next call overwrites its contents.
    bytes_.assign(data, data + length);
    buffer->Unlock();
    return std::optional<CameraFrame>(CameraFrame{format_.width, format_.height, format_.pixel_format, bytes_});
  }

  // Drops samples the reader has queued. The source stays open until the destructor, so the device
  // is not released here.
  void stop() override { reader_->Flush(kVideoStream); }

 private:
  // Declared first and therefore destroyed last: the interfaces below must be released before
  // Media Foundation and COM are shut down.
  std::unique_ptr<MediaFoundationScope> scope_;
  ComPtr<IMFMediaSource> source_;
  ComPtr<IMFSourceReader> reader_;
  CameraFormat format_;
  std::vector<std::uint8_t> bytes_;
};

class MediaFoundationDriver final : public CameraDriver {
 public:
  core::Result<std::vector<CameraInfo>> list() override {
    // Declared before the device list, so the activation objects are released while COM is still
    // up.
    const MediaFoundationScope scope;
    if (auto started = scope.status(); !started) return core::fail(std::move(started.error()));
    auto devices = DeviceList::enumerate();
    if (!devices) return core::fail(std::move(devices.error()));
    std::vector<CameraInfo> cameras;
    for (std::uint32_t i = 0; i < devices->devices().size(); ++i) {
      // The selector is the position in the enumeration, which open() makes again and counts in
      // the same way.
      cameras.push_back({string_attribute(devices->devices()[i].Get(), MF_DEVSOURCE_ATTRIBUTE_FRIENDLY_NAME), "", i});
    }
    return cameras;
  }

  core::Result<std::unique_ptr<CameraDevice>> open(const CameraSelector& selector) override {
    auto scope = std::make_unique<MediaFoundationScope>();
    if (auto started = scope->status(); !started) return core::fail(std::move(started.error()));
    auto devices = DeviceList::enumerate();
    if (!devices) return core::fail(std::move(devices.error()));
    // Borrowed from the list, which holds the reference until this method returns.
    IMFActivate* chosen = nullptr;
    for (std::uint32_t i = 0; i < devices->devices().size() && chosen == nullptr; ++i) {
      IMFActivate* device = devices->devices()[i].Get();
      const auto* index = std::get_if<std::uint32_t>(&selector);
      const auto* id = std::get_if<std::string>(&selector);
      // The selector holds either an index or a string, so one of the two pointers is null and
      // only the other test can match.
      if ((index && *index == i) ||
          (id && *id == string_attribute(device, MF_DEVSOURCE_ATTRIBUTE_SOURCE_TYPE_VIDCAP_SYMBOLIC_LINK))) {
        chosen = device;
      }
    }
    if (chosen == nullptr) return core::fail("nicht gefunden");
    ComPtr<IMFMediaSource> source;
    if (HRESULT r = chosen->ActivateObject(IID_PPV_ARGS(&source)); FAILED(r))
      return core::fail(hresult_error(r, "öffnen"));
    ComPtr<IMFSourceReader> reader;
    if (HRESULT r = MFCreateSourceReaderFromMediaSource(source.Get(), nullptr, &reader); FAILED(r)) {
      // No camera object exists yet whose destructor would do this.
      source->Shutdown();
      return core::fail(hresult_error(r, "öffnen"));
    }
    return std::unique_ptr<CameraDevice>(
        std::make_unique<MediaFoundationCamera>(std::move(scope), std::move(source), std::move(reader)));
  }
};

}  // namespace

std::shared_ptr<CameraDriver> system_camera_driver() { return std::make_shared<MediaFoundationDriver>(); }

}  // namespace veilcaster::media
