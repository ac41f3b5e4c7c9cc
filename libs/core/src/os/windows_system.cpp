// Windows only: text conversions and error texts for the Windows seam files.
#include "veilcaster/core/os/windows_system.hpp"

#include <windows.h>

#include <fmt/format.h>

namespace veilcaster::core::windows {

// The length goes beside every pointer below; the views need no terminating null.
// NOLINTBEGIN(bugprone-suspicious-stringview-data-usage)
std::wstring wide(std::string_view utf8) {
  // The guard is needed because both Windows calls treat a size of zero as a failure.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // With no output buffer this call only measures the result in wchar_t units; the second call
  // then fills exactly that many.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  // A failed measurement gives 0, so the result is an empty string.
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

// The reverse of wide(), with the same measuring and filling calls.
std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  // For CP_UTF8 the last two arguments, the default character and its flag, must be null or the
  // call fails.
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

// NOLINTEND(bugprone-suspicious-stringview-data-usage)

std::string error_text(std::uint32_t code) {
  // Windows allocates this buffer itself and stores its address here, hence the cast below, and it
  // must be released with LocalFree.
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  // A code without a system text still gives a message: 5 would become "Fehler 0x00000005".
  if (text.empty()) return fmt::format("Fehler 0x{:08X}", code);
  return narrow(text);
}

// Call this straight after the failed call, since another API call on the thread may replace the
// code.
Error last_error() { return Error(error_text(GetLastError())); }

}  // namespace veilcaster::core::windows
