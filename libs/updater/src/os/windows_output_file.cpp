// Windows only: the installer file through CreateFileW/WriteFile. It inherits the private
// folder's user-only access.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "output_file.hpp"
#include "veilcaster/core/os/windows_system.hpp"

namespace veilcaster::updater {
namespace {

// Writes a file through a Windows handle kept as an integer in native_, which this function turns
// back into a HANDLE. The value -1 corresponds to INVALID_HANDLE_VALUE and marks an object that
// owns nothing, as after a move or close. create opens the file, write_all may run repeatedly, and
// close reports an error that the destructor would drop.
HANDLE handle_of(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

}  // namespace

core::Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  // A link in the file's place is opened as itself, not followed, and then refused.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return core::fail(core::windows::last_error());
  // Wrapped at once, so that the error returns below close the handle through the destructor.
  OutputFile opened(reinterpret_cast<std::intptr_t>(file));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return core::fail(core::windows::last_error());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return core::fail(core::windows::error_text(ERROR_CANT_ACCESS_FILE));
  }
  return opened;
}

OutputFile::OutputFile(OutputFile&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

OutputFile::~OutputFile() {
  if (handle_of(native_) != INVALID_HANDLE_VALUE) CloseHandle(handle_of(native_));
}

core::Status OutputFile::write_all(std::span<const char> bytes) {
  constexpr std::size_t kMaxPiece = 1U << 30;  // WriteFile takes a 32-bit count
  while (!bytes.empty()) {
    DWORD written = 0;
    // Larger spans go out in pieces of at most 1 GiB: 2.5 GiB takes rounds of 1, 1 and 0.5 GiB.
    const auto piece = static_cast<DWORD>(std::min(bytes.size(), kMaxPiece));
    if (!WriteFile(handle_of(native_), bytes.data(), piece, &written, nullptr)) {
      return core::fail(core::windows::last_error());
    }
    bytes = bytes.subspan(written);
  }
  return {};
}

core::Status OutputFile::close() {
  // native_ is reset before CloseHandle, so the destructor cannot close the same handle again,
  // even after a failure.
  const HANDLE file = handle_of(std::exchange(native_, -1));
  if (file != INVALID_HANDLE_VALUE && !CloseHandle(file)) return core::fail(core::windows::last_error());
  return {};
}

}  // namespace veilcaster::updater
