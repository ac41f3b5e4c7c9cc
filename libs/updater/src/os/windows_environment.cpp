// Windows only: the environment holds UTF-16; a value is Unicode when no surrogate is unpaired.
#include <windows.h>

#include "environment.hpp"
#include "veilcaster/core/os/windows_system.hpp"

namespace veilcaster::updater::platform {
namespace {

bool is_valid_utf16(std::wstring_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> unicode_environment_variable(const char* name) {
  const std::wstring wide_name = core::windows::wide(name);
  SetLastError(ERROR_SUCCESS);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    // An empty value also answers 0, without an error.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;  // changed in between
  value.resize(length);
  if (!is_valid_utf16(value)) return std::nullopt;
  return core::windows::narrow(value);
}

}  // namespace veilcaster::updater::platform
