// Windows only: the agent trusts what the system's root store trusts and nothing else.
#include <gtest/gtest.h>

#include "windows_https_test_server.hpp"
#include "veilcaster/updater/update_check.hpp"

namespace veilcaster::updater {
namespace {

// Offers 0.2.0, newer than the 0.1.14 the tests pass as the running version, so a server that is
// reached has an update to report.
constexpr std::string_view kManifest =
    R"({"version":"0.2.0","files":{"windows":{"name":"Setup.exe","size":3,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}})";

// All three servers answer with the same manifest, so only the certificate check can make the
// results differ.
TEST(WindowsTls, OnlyServersTheSystemTrustsUnderTheirOwnNameAreReached) {
  for (const char* role : {"trusted", "other-name", "untrusted"}) {
    testing::harness_serve(role, "/latest.json", testing::Reply{.body = std::string(kManifest)});
  }
  const struct {
    std::string base;
    bool reached;
  } cases[] = {
      {testing::harness_base_url("trusted"), true},
      {testing::harness_base_url("untrusted"), false},       // its authority is in no store
      {testing::harness_base_url("other-name"), false},  // the certificate names another host
  };
  for (const auto& c : cases) {
    const auto result = check_for_update(c.base, "0.1.14");
    EXPECT_EQ(result.has_value(), c.reached) << c.base << ": " << (result ? "reached" : result.error().full());
    // The message is read only when there is an error; a server reached against expectation has
    // already failed the line above.
    if (!c.reached && !result) {
      EXPECT_EQ(result.error().message(), "Update-Server nicht erreichbar");
    }
  }
}

TEST(WindowsTls, AServerIsReachedByAddressOnlyWhereTheSystemMatchesAddresses) {
  testing::harness_serve("trusted", "/latest.json", testing::Reply{.body = std::string(kManifest)});
  const std::string by_name = testing::harness_base_url("trusted");
  // Keeps the port and swaps the host for the address. rfind finds the colon before the port, not
  // the one after "https".
  const std::string by_address = "https://127.0.0.1:" + by_name.substr(by_name.rfind(':') + 1);
  const auto result = check_for_update(by_address, "0.1.14");
  if (!result && testing::running_under_wine()) {
    GTEST_SKIP() << "Wine checks a certificate's host names only, not its IP addresses: " << result.error().full();
  }
  ASSERT_TRUE(result) << result.error().full();
  // The outer result says the server was reached, the inner optional that it offers an update.
  EXPECT_TRUE(result->has_value());
}

TEST(WindowsTls, AnAuthorityHandedToTheAgentIsRefusedNotTrusted) {
  testing::harness_serve("untrusted", "/latest.json", testing::Reply{.body = std::string(kManifest)});
  // Handing over an authority must not open a way around the system's store: the check ends with
  // the same error as for any server that can't be reached.
  const auto result = check_for_update(testing::harness_base_url("untrusted"), "0.1.14",
                                       AgentOptions{.trusted_ca_pem = testing::unrelated_ca_pem()});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Update-Server nicht erreichbar");
}

}  // namespace
}  // namespace veilcaster::updater
