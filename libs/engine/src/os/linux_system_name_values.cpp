// Linux only: the host name from the kernel and the account from the password database. Linux
// does not set COMPUTERNAME, and USER may be missing in a service's environment.
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include "text/system_name_values.hpp"

namespace veilcaster::engine {
namespace {

std::optional<std::string> host_name() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
  return std::string(name.data());
}

struct Account {
  std::optional<std::string> login, full_name;
};

Account account() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  Account result;
  if (entry.pw_name) result.login = std::string(entry.pw_name);
  if (entry.pw_gecos) result.full_name = std::string(account_full_name(entry.pw_gecos));
  return result;
}

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

std::string_view account_full_name(std::string_view gecos) { return gecos.substr(0, gecos.find(',')); }

std::vector<std::optional<std::string>> system_name_values() {
  const Account user = account();
  return {host_name(), user.login, user.full_name, variable("COMPUTERNAME"), variable("USERNAME"), variable("USER")};
}

}  // namespace veilcaster::engine
