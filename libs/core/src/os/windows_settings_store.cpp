// Windows: the settings file through Win32 calls; MoveFileExW is the atomic replace, with the
// handle-based rename for a target the system will not replace by name.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "settings/settings_store.hpp"
#include "veilcaster/core/os/windows_system.hpp"

namespace veilcaster::core::settings_store {
namespace {

namespace fs = std::filesystem;

// FileRenameInfoEx (Windows 10 1607): the mingw-w64 headers here hide it behind a version test
// no _WIN32_WINNT value passes.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// A file handle that is closed when its owner goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes now, so a failed close can be reported.
  bool close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE handle_;
};

// Renames the file through a handle opened for deletion, replacing the target with POSIX
// semantics: the name moves even while another program holds the old file open.
Status rename_through_handle(const fs::path& temporary, const fs::path& file) {
  Handle handle(CreateFileW(temporary.c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return fail(windows::last_error());
  const std::wstring target = file.wstring();
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, target.data(), name_bytes);
  if (!SetFileInformationByHandle(handle.get(), kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size())))
    return fail(windows::last_error());
  return {};
}

}  // namespace

std::expected<std::string, ReadFailure> read_whole_file(const fs::path& file) {
  auto failure = [](DWORD code) {
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY;
    return std::unexpected(ReadFailure{missing, windows::error_text(code)});
  };
  Handle handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return failure(GetLastError());
  std::string bytes;
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(handle.get(), buffer, sizeof buffer, &read, nullptr)) return failure(GetLastError());
    if (read == 0) return bytes;
    bytes.append(buffer, read);
  }
}

bool is_read_only_file(const fs::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

Status write_file_synced(const fs::path& file, std::string_view text) {
  Handle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return fail(windows::last_error());
  while (!text.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!WriteFile(handle.get(), text.data(), chunk, &written, nullptr)) return fail(windows::last_error());
    text.remove_prefix(written);
  }
  if (!FlushFileBuffers(handle.get())) return fail(windows::last_error());
  if (!handle.close()) return fail(windows::last_error());
  return {};
}

Status replace_file(const fs::path& temporary, const fs::path& file) {
  if (MoveFileExW(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  const DWORD code = GetLastError();
  if (code != ERROR_ACCESS_DENIED) return fail(Error(windows::error_text(code)));
  return rename_through_handle(temporary, file);
}

void remove_file(const fs::path& file) { DeleteFileW(file.c_str()); }

}  // namespace veilcaster::core::settings_store
