#pragma once
// Windows only: the test program's side of the HTTPS test harness (https_test_harness.cpp),
// which runs the servers natively while this program runs under Wine.

#include <string>
#include <string_view>
#include <vector>

#include "https_test_server.hpp"

namespace veilcaster::testing {

// Sends one control command to the harness and returns its answer after "OK"; throws when the
// harness is not there or refuses the command.
std::vector<std::string> harness_command(const std::vector<std::string>& command);

// "https://localhost:<port>" of one of the harness's servers: "trusted", "other-name" or
// "untrusted". Wine matches a server's certificate against host names only, never against an
// address, so the servers are reached by name.
std::string harness_base_url(std::string_view role);
void harness_serve(std::string_view role, const std::string& path, const Reply& reply);

// True under Wine (its ntdll.dll says so), for the skips that name what Wine lacks.
bool running_under_wine();

// Puts the harness's certificate authority into the local machine's root store for the life of
// the object: the test prefix then trusts the servers as a user's system trusts a real one.
class TrustedTestAuthority {
 public:
  TrustedTestAuthority();
  ~TrustedTestAuthority();
  TrustedTestAuthority(const TrustedTestAuthority&) = delete;
  TrustedTestAuthority& operator=(const TrustedTestAuthority&) = delete;

 private:
  std::vector<unsigned char> encoded_;
};

}  // namespace veilcaster::testing
