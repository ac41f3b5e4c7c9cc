// Windows only: stands in for an installer in the installer-start tests. Writes the arguments it
// was given, one a line, and whether the updater counts its own copy as installed, into
// "<its own path>.args" (through a temporary file, so a reader never sees half of it).
#include <windows.h>
//
#include <shellapi.h>

#include <fstream>
#include <string>

#include "veilcaster/core/os/windows_system.hpp"
#include "veilcaster/updater/installer.hpp"

int main() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 1) return 1;
  wchar_t own[32768];
  const DWORD length = GetModuleFileNameW(nullptr, own, 32768);
  if (length == 0 || length == 32768) return 1;
  const std::wstring target = std::wstring(own, length) + L".args";
  const std::wstring partial = target + L".part";
  {
    std::ofstream out(partial.c_str(), std::ios::binary);
    for (int i = 1; i < count; ++i) out << veilcaster::core::windows::narrow(arguments[i]) << '\n';
    out << "installed=" << (veilcaster::updater::is_installed_copy() ? 1 : 0) << '\n';
  }
  LocalFree(static_cast<void*>(arguments));
  return MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
