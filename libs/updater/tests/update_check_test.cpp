/*
 * Runs check_for_update against a local HTTPS server with hand-made manifests, and update_base_url
 * against a changed environment. The fixture's check() passes the server's own CA, so the
 * connection succeeds without the system's store; the TLS and timeout tests do without the fixture
 * because they need other authorities, certificates or limits. Three outcomes are kept apart
 * throughout: an error, success without an offer and success with one. For errors, the outer
 * message tells whether the server or the manifest is to blame.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "https_test_server.hpp"
#include "update_test_support.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/updater/update_check.hpp"

namespace veilcaster::updater {
namespace {

using testing::HttpsTestServer;
using testing::Reply;

constexpr std::string_view kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Builds a manifest whose only file is for Windows. With the default url the check has to form the
// address itself. The arguments are inserted without JSON escaping, so they must not contain
// quotes or backslashes.
std::string manifest(std::string_view version, std::string_view sha256 = kDigest, std::string_view url = "") {
  return fmt::format(R"({{"version":"{}","notes":"Neu","page":"https://example.test/r",
    "files":{{"windows":{{"name":"Setup.exe","url":"{}","size":3,"sha256":"{}"}}}}}})",
                     version, url, sha256);
}

// The running version defaults to 0.1.14, so an offer of 0.2.0 counts as newer unless a test
// passes another.
class UpdateCheckTest : public ::testing::Test {
 protected:
  AgentOptions trusting() const { return AgentOptions{.trusted_ca_pem = server_.ca_pem()}; }
  core::Result<std::optional<UpdateInfo>> check(std::string_view base, std::string_view current = "0.1.14") {
    return check_for_update(base, current, trusting());
  }
  core::Result<std::optional<UpdateInfo>> check() { return check(server_.base_url()); }

  HttpsTestServer server_;
};

TEST_F(UpdateCheckTest, OffersANewerVersionWithItsInstaller) {
  // The digest is served in upper case and the url is given, which covers both the lower-casing
  // and an address taken over unchanged.
  server_.serve("/latest.json",
                Reply{.body = manifest("0.2.0", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
                                       "https://cdn.example.test/Setup.exe")});
  const auto result = check();
  ASSERT_TRUE(result) << result.error().full();
  ASSERT_TRUE(result->has_value());
  const UpdateInfo expected{.version = "0.2.0",
                            .notes = "Neu",
                            .page = "https://example.test/r",
                            .name = "Setup.exe",
                            .url = "https://cdn.example.test/Setup.exe",
                            .sha256 = std::string(kDigest),  // lower-cased
                            .size = 3};
  EXPECT_EQ(**result, expected);
  const auto requests = server_.requests();
  // The check fetches the manifest only; the installer's address is returned, not requested.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].user_agent, "Veilcaster/0.1.14");
}

TEST_F(UpdateCheckTest, OnlyANewerParsableVersionIsAnUpdate) {
  // Suffixes are cut off, so "0.1.14-rc1" equals the running version. An unreadable minor or patch
  // counts as 0, so "0.1.x" is 0.1.0 and older. "V1.0" and ".5" have no readable major number, and
  // twenty nines do not fit in 64 bits. "v0.2" becomes 0.2.0 and "1" becomes 1.0.0, both newer. An
  // unreadable running version blocks even 2.0.
  const struct {
    const char* offered;
    const char* running;
    bool update;
  } cases[] = {
      {"0.1.14", "0.1.14", false},
      {"v0.1.14", "0.1.14", false},
      {"0.1.14-rc1", "0.1.14", false},
      {"0.1.14+build7", "0.1.14", false},
      {"0.1.x", "0.1.14", false},
      {"V1.0", "0.1.14", false},
      {"", "0.1.14", false},
      {".5", "0.1.14", false},
      {"99999999999999999999", "0.1.14", false},
      {"v0.2", "0.1.14", true},
      {"1", "0.1.14", true},
      {"0.1.15", "0.1.14", true},
      {"2.0", "not a version", false},
  };
  for (const auto& c : cases) {
    // The loop relies on a later serve() for the same path replacing the earlier reply.
    server_.serve("/latest.json", Reply{.body = manifest(c.offered)});
    const auto result = check(server_.base_url(), c.running);
    ASSERT_TRUE(result) << c.offered << ": " << result.error().full();
    EXPECT_EQ(result->has_value(), c.update) << c.offered << " against " << c.running;
  }
}

TEST_F(UpdateCheckTest, BuildsTheDefaultAddressFromTheTrimmedBase) {
  server_.serve("/latest.json", Reply{.body = manifest("v2.0.0")});
  const auto result = check(server_.base_url() + "///");
  ASSERT_TRUE(result && result->has_value()) << (result ? "no update" : result.error().full());
  EXPECT_EQ((*result)->url, server_.base_url() + "/releases/v2.0.0/Setup.exe");
  // Without the trimming, the three added slashes would show up in the requested path.
  EXPECT_EQ(server_.requests().at(0).path, "/latest.json");
}

TEST_F(UpdateCheckTest, ANewerVersionWithoutWindowsFileIsNoUpdateAndIsLogged) {
  // The Linux entry's digest is far too short, yet causes no error: only the entry for this
  // platform is examined.
  server_.serve("/latest.json",
                Reply{.body = R"({"version":"0.3.0","files":{"linux":{"name":"a","size":1,"sha256":"x"}}})"});
  // Has to exist before check() runs, because the entry is logged during the call.
  core::CapturedLog log;
  const auto result = check();
  ASSERT_TRUE(result) << result.error().full();
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(log.count(core::LogLevel::Info, "Version 0.3.0 hat keine Datei für windows"), 1u);
  EXPECT_EQ(log.entries().at(0).target, "veilcaster_updater");
}

TEST_F(UpdateCheckTest, ADigestOfTheWrongLengthFails) {
  // One character below and one above the required 64.
  for (const std::string& digest : {std::string(63, 'a'), std::string(65, 'a')}) {
    server_.serve("/latest.json", Reply{.body = manifest("0.2.0", digest)});
    const auto result = check();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().full(), "Manifest ohne gültige Prüfsumme");
  }
  // Only the length counts here: any 64 characters pass and fail later as a mismatch.
  server_.serve("/latest.json", Reply{.body = manifest("0.2.0", std::string(64, 'Z'))});
  const auto result = check();
  ASSERT_TRUE(result && result->has_value());
  // "Z" is no hexadecimal digit but is lower-cased like the rest.
  EXPECT_EQ((*result)->sha256, std::string(64, 'z'));
}

TEST_F(UpdateCheckTest, FailuresNameWhereTheyHappened) {
  server_.serve("/missing/latest.json", Reply{.status = 404});
  server_.serve("/nofiles/latest.json", Reply{.body = R"({"version":"9.0"})"});
  server_.serve("/broken/latest.json", Reply{.body = "{\"version\":"});
  // One byte over the limit of 10485760. The error must name the length, so it has to come before
  // the text is parsed.
  server_.serve("/huge/latest.json", Reply{.body = std::string(10 * 1024 * 1024 + 1, ' ')});
  // The answer starts normally and breaks off after 20 bytes. The server was reached, so the
  // failure counts as one of the manifest.
  server_.serve("/cut/latest.json", Reply{.body = manifest("0.2.0"), .send_bytes = 20});
  const struct {
    std::string base;
    std::string outer;
    // An empty cause is found in any text, so such a row checks just the outer message and the
    // length of the chain.
    std::string cause;  // a part of the cause
  } cases[] = {
      {server_.base_url() + "/missing", "Update-Server nicht erreichbar", "HTTP-Status 404"},
      {server_.base_url() + "/nofiles", "Update-Manifest", "missing field `files`"},
      {server_.base_url() + "/broken", "Update-Manifest", "parse_error"},
      {server_.base_url() + "/huge", "Update-Manifest", "Antwort länger als 10485760 Bytes"},
      {server_.base_url() + "/cut", "Update-Manifest", ""},
      {"", "Update-Server nicht erreichbar", ""},  // the request goes to "/latest.json"
  };
  for (const auto& c : cases) {
    const auto result = check(c.base);
    ASSERT_FALSE(result) << c.base;
    EXPECT_EQ(result.error().message(), c.outer) << c.base << ": " << result.error().full();
    // Exactly the label and its cause; another layer of context on the way would break this.
    ASSERT_EQ(result.error().chain().size(), 2u) << result.error().full();
    EXPECT_NE(result.error().root_cause().find(c.cause), std::string::npos) << result.error().full();
  }
}

TEST_F(UpdateCheckTest, FollowsRedirectsToHttps) {
  // The redirect's own body is not part of the manifest.
  server_.serve("/old/latest.json",
                Reply{.status = 302, .body = "moved", .headers = {{"Location", server_.base_url() + "/latest.json"}}});
  server_.serve("/latest.json", Reply{.body = manifest("0.2.0")});
  const auto result = check(server_.base_url() + "/old");
  ASSERT_TRUE(result && result->has_value()) << (result ? "no update" : result.error().full());
  // One request for the old address and one for the target of the redirect.
  EXPECT_EQ(server_.requests().size(), 2u);

  // A redirect to plain http fails before any body is read, so it gets the same message as a
  // server that cannot be reached.
  server_.serve("/plain/latest.json",
                Reply{.status = 301, .headers = {{"Location", "http://127.0.0.1:1/latest.json"}}});
  const auto downgraded = check(server_.base_url() + "/plain");
  ASSERT_FALSE(downgraded);
  EXPECT_EQ(downgraded.error().message(), "Update-Server nicht erreichbar");
}

TEST(UpdateCheckTls, AServerThatCannotBeVerifiedIsNotReached) {
  HttpsTestServer server;
  // This certificate covers the name localhost and no IP address, so the same server can be tried
  // under a name that fits and one that does not.
  HttpsTestServer only_localhost(testing::ServerNames{.dns = {"localhost"}, .ips = {}});
  // Both servers offer a valid, newer manifest, so a failure below can only come from the
  // connection.
  server.serve("/latest.json", Reply{.body = manifest("0.2.0")});
  only_localhost.serve("/latest.json", Reply{.body = manifest("0.2.0")});
  const struct {
    std::string base;
    std::string ca;
  } cases[] = {
      {server.base_url(), testing::unrelated_ca_pem()},  // signed by an authority we do not trust
      {server.base_url(), ""},                           // the system's store does not know the test CA
      {only_localhost.base_url(), only_localhost.ca_pem()},  // the certificate names another host
  };
  for (const auto& c : cases) {
    const auto result = check_for_update(c.base, "0.1.14", AgentOptions{.trusted_ca_pem = c.ca});
    ASSERT_FALSE(result) << c.base;
    EXPECT_EQ(result.error().message(), "Update-Server nicht erreichbar") << result.error().full();
  }
  // The same certificate is fine under the name it was made for.
  const auto by_name = check_for_update(fmt::format("https://localhost:{}", only_localhost.port()), "0.1.14",
                                        AgentOptions{.trusted_ca_pem = only_localhost.ca_pem()});
  EXPECT_TRUE(by_name && by_name->has_value()) << (by_name ? "no update" : by_name.error().full());
}

TEST(UpdateCheckTimeouts, AServerThatNeverAnswersIsGivenUp) {
  HttpsTestServer server;
  server.serve("/latest.json", Reply{.hang = true});
  // The short head timeout keeps the test quick, and its value has to reappear in the message.
  const auto result = check_for_update(
      server.base_url(), "0.1.14",
      AgentOptions{.head_timeout = std::chrono::milliseconds(200), .trusted_ca_pem = server.ca_pem()});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().full(), "Update-Server nicht erreichbar: keine Antwort innerhalb von 200 ms");
}

TEST(UpdateBaseUrl, TakesTheEnvironmentWhenItIsUnicode) {
  // A null value stands for an absent variable, which differs from one set to an empty text. The
  // byte 0xFF makes the last value invalid UTF-8, so it is ignored as a whole and the default is
  // used.
  const struct {
    const char* value;
    std::string expected;
  } cases[] = {
      {"https://mirror.test/u///", "https://mirror.test/u"},
      {"", ""},
      {nullptr, std::string(default_update_base())},
      {"https://bad\xff", std::string(default_update_base())},
  };
  for (const auto& c : cases) {
    // Created inside the loop, so one case's setting ends before the next begins.
    test::ScopedEnv env("VEILCASTER_UPDATE_URL", c.value ? std::optional<std::string>(c.value) : std::nullopt);
    EXPECT_EQ(update_base_url(), c.expected) << (c.value ? c.value : "(absent)");
  }
  EXPECT_TRUE(default_update_base().starts_with("https://"));
  // The table above depends on this: update_base_url() trims the default too, so the two would
  // differ if it ended in a slash.
  EXPECT_FALSE(default_update_base().ends_with("/"));
}

}  // namespace
}  // namespace veilcaster::updater
