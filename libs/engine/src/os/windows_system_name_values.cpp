// The computer's and the user's own names on Windows: the computer's DNS host name, the login
// name and the display name of the user's account, then the variables.
#include <windows.h>

#define SECURITY_WIN32
#include <secext.h>

#include <cstdlib>
#include <vector>

#include "text/system_name_values.hpp"
#include "veilcaster/core/os/windows_system.hpp"

namespace veilcaster::engine {
namespace {

std::optional<std::string> computer_name() {
  DWORD length = 0;
  GetComputerNameExW(ComputerNameDnsHostname, nullptr, &length);  // asks for the size
  if (length == 0) return std::nullopt;
  std::wstring name(length, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &length)) return std::nullopt;
  name.resize(length);
  return core::windows::narrow(name);
}

std::optional<std::string> login_name() {
  DWORD length = 0;
  GetUserNameW(nullptr, &length);  // the size, with the terminator
  if (length == 0) return std::nullopt;
  std::wstring name(length, L'\0');
  if (!GetUserNameW(name.data(), &length) || length == 0) return std::nullopt;
  name.resize(length - 1);
  return core::windows::narrow(name);
}

// The name the account shows, such as "Ada Lovelace"; none for an account without one.
std::optional<std::string> display_name() {
  ULONG length = 0;
  GetUserNameExW(NameDisplay, nullptr, &length);  // the size, with the terminator
  if (length == 0) return std::nullopt;
  std::wstring name(length, L'\0');
  if (!GetUserNameExW(NameDisplay, name.data(), &length)) return std::nullopt;
  name.resize(length);
  if (name.empty()) return std::nullopt;
  return core::windows::narrow(name);
}

std::optional<std::string> variable(const wchar_t* name) {
  const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
  if (length == 0) return std::nullopt;
  std::wstring value(length, L'\0');
  const DWORD copied = GetEnvironmentVariableW(name, value.data(), length);
  if (copied == 0 || copied >= length) return std::nullopt;
  value.resize(copied);
  return core::windows::narrow(value);
}

}  // namespace

std::vector<std::optional<std::string>> system_name_values() {
  return {computer_name(),           login_name(),          display_name(),
          variable(L"COMPUTERNAME"), variable(L"USERNAME"), variable(L"USER")};
}

}  // namespace veilcaster::engine
