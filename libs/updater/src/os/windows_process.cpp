// Windows only: the running executable through GetModuleFileNameW and the installer start
// through CreateProcessW, detached and not waited for.
#include <windows.h>

#include "process.hpp"
#include "veilcaster/core/os/windows_system.hpp"
#include "windows_command_line.hpp"

namespace veilcaster::updater::platform {

std::string path_text(const std::filesystem::path& path) { return core::windows::narrow(path.native()); }

core::Result<std::filesystem::path> running_executable() {
  // Long paths can exceed MAX_PATH; the call says so by filling the whole buffer.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::wstring path(size, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return core::fail(core::windows::last_error());
    if (length < size) {
      path.resize(length);
      return std::filesystem::path(path);
    }
  }
  return core::fail(core::windows::error_text(ERROR_INSUFFICIENT_BUFFER));
}

core::Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::vector<std::wstring> wide_arguments;
  for (const auto& argument : arguments) wide_arguments.push_back(core::windows::wide(argument));
  std::wstring line = command_line(program.wstring(), wide_arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // A process of its own: no console of ours, no handles of ours, not in our process group.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                      &startup, &process)) {
    return core::fail(core::windows::last_error());
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

}  // namespace veilcaster::updater::platform
