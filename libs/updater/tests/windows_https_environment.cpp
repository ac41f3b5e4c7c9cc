// Windows only: while the tests run, the test prefix's root store trusts the HTTPS test
// harness's certificate authority, as a user's system trusts a real server's; the product's
// agent verifies against that store alone.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "windows_https_test_server.hpp"

namespace veilcaster::updater {
namespace {

class TrustTheHarness final : public ::testing::Environment {
 public:
  void SetUp() override { trust_.emplace(); }
  void TearDown() override { trust_.reset(); }

 private:
  std::optional<testing::TrustedTestAuthority> trust_;
};

// GoogleTest owns and runs registered environments; registering one is its own start-up hook.
[[maybe_unused]] const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(
    new TrustTheHarness);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace
}  // namespace veilcaster::updater
