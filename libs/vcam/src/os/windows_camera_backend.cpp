// Windows: the class registration in the registry, Media Foundation's virtual camera, the named
// section and the elevated regsvr32.
#include <windows.h>

#include <mfapi.h>
#include <shellapi.h>

#include <string>

#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/os/windows_system.hpp"
#include "veilcaster/vcam/camera_backend.hpp"
#include "veilcaster/vcam/os/windows_shared_section.hpp"
#include "os/windows_virtual_camera_api.hpp"

namespace veilcaster::vcam {
namespace {

using core::windows::error_text;
using core::windows::wide;

constexpr ULONG kMediaFoundationVersion = 0x20070;
constexpr DWORD kStartupLite = 1;  // MFSTARTUP_LITE: no sockets

// HRESULT is signed, so a failure such as 0x80004005 is negative; the cast keeps its bits for
// error_text.
core::Error system_error(HRESULT result) { return core::Error(error_text(static_cast<std::uint32_t>(result))); }

// Owns one COM reference. Destruction gives it back but does not call Remove;
// VirtualCamera::release() calls remove() before it drops the object.
class WindowsCameraObject final : public CameraObject {
 public:
  // Takes over the caller's reference without AddRef. The pointer must not be null, as the
  // destructor calls Release on it unchecked.
  explicit WindowsCameraObject(windows_api::IMFVirtualCamera* camera) : camera_(camera) {}
  WindowsCameraObject(const WindowsCameraObject&) = delete;
  WindowsCameraObject& operator=(const WindowsCameraObject&) = delete;
  ~WindowsCameraObject() override { camera_->Release(); }

  core::Status start() override {
    if (const HRESULT result = camera_->Start(nullptr); FAILED(result)) return core::fail(system_error(result));
    return {};
  }
  void remove() override { camera_->Remove(); }

 private:
  windows_api::IMFVirtualCamera* camera_;  // one reference, owned
};

// MFCreateVirtualCamera from the system's library; systems before Windows 11 lack it.
core::Result<windows_api::CreateVirtualCamera> find_create_virtual_camera() {
  // The flag limits the search to System32, so a library of this name beside the program or in the
  // working folder is not picked up.
  HMODULE library = LoadLibraryExW(L"mfsensorgroup.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) return core::fail(core::windows::last_error());
  // The library stays loaded for the process: the camera object's code lives in it.
  auto* function = GetProcAddress(library, "MFCreateVirtualCamera");
  if (function == nullptr) return core::fail(core::windows::last_error());
  // Through void*: GCC warns on a direct cast between unrelated function types.
  // NOLINTNEXTLINE(bugprone-casting-through-void)
  return reinterpret_cast<windows_api::CreateVirtualCamera>(reinterpret_cast<void*>(function));
}

// Keeps no state, so one object serves the whole process. VirtualCamera::start() calls
// class_registered(), startup(), create_camera() and the camera's start(), in that order.
class WindowsCameraBackend final : public VirtualCameraBackend {
 public:
  bool class_registered(std::string_view registration_key) override {
    HKEY key = nullptr;
    // The key is opened just to see that it exists. Any failure, denied access included, counts as
    // not registered.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, wide(registration_key).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    return true;
  }

  core::Status startup() override {
    // Media Foundation counts its startups: each success needs one MFShutdown.
    // VirtualCamera::start() therefore calls shutdown() when a later step fails, but not when this
    // one does.
    if (const HRESULT result = MFStartup(kMediaFoundationVersion, kStartupLite); FAILED(result))
      return core::fail(system_error(result));
    return {};
  }
  void shutdown() override { MFShutdown(); }

  core::Result<std::unique_ptr<CameraObject>> create_camera(std::string_view friendly_name,
                                                            std::string_view source_id) override {
    auto create = find_create_virtual_camera();
    if (!create) return core::fail(std::move(create.error()));
    windows_api::IMFVirtualCamera* camera = nullptr;
    const HRESULT result = (*create)(windows_api::kSoftwareCameraSource, windows_api::kLifetimeSession,
                                     windows_api::kAccessCurrentUser, wide(friendly_name).c_str(),
                                     wide(source_id).c_str(), nullptr, 0, &camera);
    // No WindowsCameraObject owns the pointer yet, so a reference handed out along with a failure
    // is given back here.
    if (FAILED(result)) {
      if (camera != nullptr) camera->Release();
      return core::fail(system_error(result));
    }
    if (camera == nullptr) return std::unique_ptr<CameraObject>();  // the caller reports it
    return std::make_unique<WindowsCameraObject>(camera);
  }

  std::unique_ptr<SharedSection> open_section() override { return open_file_mapping_section(kSharedSectionName); }

  core::Result<std::filesystem::path> executable_path() override {
    auto path = core::platform::executable_path();
    if (!path) return core::fail(core::windows::last_error());
    return *path;
  }

  core::Result<std::optional<std::uint32_t>> run_registration_tool_elevated(std::string_view parameters) override {
    // Named, because info holds a bare pointer to the text until ShellExecuteExW has run.
    const std::wstring wide_parameters = wide(parameters);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Without this flag hProcess stays empty and there is no process to wait for; with it the
    // handle must be closed here.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = nullptr;
    // Asks for administrator rights. If the user declines, ShellExecuteExW fails and the caller
    // gets an error, not an exit code.
    info.lpVerb = L"runas";
    info.lpFile = L"regsvr32.exe";
    info.lpParameters = wide_parameters.c_str();
    info.lpDirectory = nullptr;
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) return core::fail(core::windows::last_error());
    if (info.hProcess == nullptr) return std::optional<std::uint32_t>();
    WaitForSingleObject(info.hProcess, INFINITE);
    // Starts at 1 so that an exit code that cannot be read counts as a failure:
    // register_camera_dll() accepts 0 alone.
    DWORD code = 1;
    if (!GetExitCodeProcess(info.hProcess, &code)) code = 1;
    CloseHandle(info.hProcess);
    return std::optional<std::uint32_t>(code);
  }
};

}  // namespace

std::shared_ptr<VirtualCameraBackend> platform_camera_backend() {
  static const auto backend = std::make_shared<WindowsCameraBackend>();
  return backend;
}

}  // namespace veilcaster::vcam
