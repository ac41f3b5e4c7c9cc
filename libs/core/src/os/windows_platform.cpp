// Windows answers for the platform services.
#include <windows.h>

#include <knownfolders.h>
#include <timeapi.h>
#include <shlobj.h>

#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/os/windows_system.hpp"

// Windows 10 1607 and later; the mingw-w64 headers here do not declare it yet.
extern "C" HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description);

namespace veilcaster::core::platform {
namespace {

// A known folder as the system reports it; the UTF-16 path is taken as it is, unchecked.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  if (SUCCEEDED(result) && path != nullptr) folder = std::filesystem::path(std::wstring(path));
  CoTaskMemFree(path);  // also on failure, as the call may still have allocated
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data() { return known_folder(FOLDERID_RoamingAppData); }

std::optional<std::filesystem::path> desktop_folder() {
  auto folder = known_folder(FOLDERID_Desktop);
  std::error_code error;
  if (folder && std::filesystem::is_directory(*folder, error)) return folder;
  return std::nullopt;
}

std::optional<std::filesystem::path> executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return std::nullopt;  // the longest path the system has
    buffer.resize(buffer.size() * 2);
  }
}

unsigned processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

std::vector<std::string> preferred_ui_languages() {
  ULONG count = 0;
  ULONG size = 0;
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::wstring names(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) return {};
  // A list of names, each ended by a null, the whole list by one more.
  std::vector<std::string> languages;
  std::wstring_view rest(names.data(), size);
  while (!rest.empty() && rest.front() != L'\0') {
    const auto end = rest.find(L'\0');
    languages.push_back(windows::narrow(rest.substr(0, end)));
    if (end == std::wstring_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return languages;
}

std::string os_family() { return "windows"; }

std::string cpu_architecture() {
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return "x86_64";
    case PROCESSOR_ARCHITECTURE_ARM64: return "aarch64";
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
    case PROCESSOR_ARCHITECTURE_ARM: return "arm";
    default: return "unknown";
  }
}

std::optional<std::string> path_utf8(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr,
                                         nullptr);
  if (length == 0) return std::nullopt;  // an unpaired surrogate
  return windows::narrow(wide);
}

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(windows::wide(text)); }

void name_current_thread(const std::string& name) {
  // The system keeps the whole name; a failure leaves the thread unnamed for debuggers only.
  SetThreadDescription(GetCurrentThread(), windows::wide(name).c_str());
}

std::uint32_t process_id() { return GetCurrentProcessId(); }

FineTimerResolution::FineTimerResolution() : granted_(timeBeginPeriod(1) == TIMERR_NOERROR) {}

FineTimerResolution::~FineTimerResolution() {
  // Every granted request is ended once, or the system keeps the fine timer for everyone.
  if (granted_) timeEndPeriod(1);
}

}  // namespace veilcaster::core::platform
