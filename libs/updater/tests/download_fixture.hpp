/*
 * Gives each download test its own server, temporary folder and list of progress values. A test
 * serves a body, describes it with offer() and passes that to download(), which runs
 * download_installer with the server's CA.
 */
#pragma once
// The download tests' fixture: an installer offered by the HTTPS test server, downloaded into a
// temporary folder of the test's own.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "https_test_server.hpp"
#include "sha256.hpp"
#include "update_test_support.hpp"
#include "veilcaster/updater/download.hpp"

namespace veilcaster::updater::test {

using testing::HttpsTestServer;
using testing::Reply;

inline std::string digest_of(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex();
}

class DownloadTest : public ::testing::Test {
 protected:
  // The size is separate from the body so that a test can announce a wrong one.
  UpdateInfo offer(const std::string& body, std::uint64_t size) const {
    return UpdateInfo{.version = "0.2.0",
                      .name = "Setup.exe",
                      .url = server_.base_url() + "/Setup.exe",
                      .sha256 = digest_of(body),
                      .size = size};
  }
  core::Result<std::filesystem::path> download(const UpdateInfo& info) {
    // Emptied first, so the list describes the latest download only.
    fractions_.clear();
    return download_installer(
        info, [this](float f) { fractions_.push_back(f); }, AgentOptions{.trusted_ca_pem = server_.ca_pem()});
  }
  // Fits offers that keep the version and name set in offer().
  std::filesystem::path installer_path() const { return temp_.path() / "veilcaster-update-0.2.0" / "Setup.exe"; }

  TempFolder temp_;
  HttpsTestServer server_;
  std::vector<float> fractions_;
};

}  // namespace veilcaster::updater::test
