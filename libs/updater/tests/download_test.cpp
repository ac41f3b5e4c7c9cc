#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "https_test_server.hpp"
#include "sha256.hpp"
#include "update_test_support.hpp"
#include "veilcaster/updater/download.hpp"

namespace veilcaster::updater {
namespace {

using testing::HttpsTestServer;
using testing::Reply;

std::string digest_of(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex();
}

TEST(Sha256, MatchesTheStandardVectors) {
  EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class DownloadTest : public ::testing::Test {
 protected:
  UpdateInfo offer(const std::string& body, std::uint64_t size) const {
    return UpdateInfo{.version = "0.2.0",
                      .name = "Setup.exe",
                      .url = server_.base_url() + "/Setup.exe",
                      .sha256 = digest_of(body),
                      .size = size};
  }
  core::Result<std::filesystem::path> download(const UpdateInfo& info) {
    fractions_.clear();
    return download_installer(
        info, [this](float f) { fractions_.push_back(f); }, AgentOptions{.trusted_ca_pem = server_.ca_pem()});
  }
  std::filesystem::path installer_path() const { return temp_.path() / "veilcaster-update-0.2.0" / "Setup.exe"; }

  test::TempFolder temp_;
  HttpsTestServer server_;
  std::vector<float> fractions_;
};

TEST_F(DownloadTest, StoresTheVerifiedInstallerInAPrivateFolder) {
  const std::string body(3 * 1024 * 1024 + 17, 'x');
  server_.serve("/Setup.exe", Reply{.body = body});
  const auto path = download(offer(body, body.size()));
  ASSERT_TRUE(path) << path.error().full();
  EXPECT_EQ(*path, installer_path());
  EXPECT_EQ(test::read_text(*path), body);
  struct stat folder{};
  ASSERT_EQ(::lstat(path->parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  // Progress after every piece, rising to exactly 1.
  ASSERT_GT(fractions_.size(), 1u);
  EXPECT_TRUE(std::is_sorted(fractions_.begin(), fractions_.end()));
  EXPECT_GT(fractions_.front(), 0.0f);
  EXPECT_EQ(fractions_.back(), 1.0f);
  EXPECT_EQ(server_.requests().at(0).user_agent, "Veilcaster/0.1.14");
}

TEST_F(DownloadTest, ProgressIsCappedAtOneAndSizeZeroCountsAsOne) {
  const std::string body(2 * 1024 * 1024, 'y');
  server_.serve("/Setup.exe", Reply{.body = body});
  const struct {
    std::uint64_t size;
    bool reaches_one;
  } cases[] = {{0, true}, {body.size() / 2, true}, {body.size() * 2, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(download(offer(body, c.size)));
    ASSERT_FALSE(fractions_.empty());
    EXPECT_LE(*std::max_element(fractions_.begin(), fractions_.end()), 1.0f);
    EXPECT_EQ(fractions_.back() == 1.0f, c.reaches_one) << "size " << c.size << ": " << fractions_.back();
    if (c.size == 0) {
      EXPECT_EQ(fractions_.front(), 1.0f);
    }
  }
}

TEST_F(DownloadTest, ADigestMismatchRemovesTheFile) {
  server_.serve("/Setup.exe", Reply{.body = "tampered"});
  auto info = offer("original", 8);
  const auto path = download(info);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().full(), "Prüfsumme stimmt nicht – Download verworfen");
  EXPECT_FALSE(std::filesystem::exists(installer_path()));
  EXPECT_TRUE(std::filesystem::is_directory(installer_path().parent_path()));

  info.sha256.reset();
  const auto unchecked = download(info);
  ASSERT_FALSE(unchecked);
  EXPECT_EQ(unchecked.error().full(), "Keine Prüfsumme – Update verworfen");
  EXPECT_EQ(test::read_text(installer_path()), "tampered");  // complete, kept
}

TEST_F(DownloadTest, ASecondAttemptReusesTheFolderAndOverwritesTheFile) {
  server_.serve("/Setup.exe", Reply{.body = "new"});
  std::filesystem::create_directories(installer_path().parent_path());
  test::write_text(installer_path(), "an older and longer download");
  const auto path = download(offer("new", 3));
  ASSERT_TRUE(path) << path.error().full();
  EXPECT_EQ(test::read_text(*path), "new");
}

TEST_F(DownloadTest, AnEmptyBodyGivesAnEmptyFileAndNoProgress) {
  server_.serve("/Setup.exe", Reply{.body = ""});
  const auto path = download(offer("", 0));
  ASSERT_TRUE(path) << path.error().full();
  EXPECT_TRUE(std::filesystem::exists(*path));
  EXPECT_EQ(std::filesystem::file_size(*path), 0u);
  EXPECT_TRUE(fractions_.empty());
}

TEST_F(DownloadTest, ARefusedRequestLeavesAnEarlierFileAlone) {
  server_.serve("/Setup.exe", Reply{.status = 404, .body = "not here"});
  std::filesystem::create_directories(installer_path().parent_path());
  test::write_text(installer_path(), "earlier");
  const auto path = download(offer("x", 1));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().full(), "Download: HTTP-Status 404");
  EXPECT_EQ(test::read_text(installer_path()), "earlier");

  std::filesystem::remove(installer_path());
  ASSERT_FALSE(download(offer("x", 1)));
  EXPECT_FALSE(std::filesystem::exists(installer_path()));
}

TEST_F(DownloadTest, ATruncatedBodyKeepsThePartAndNamesTheReadFailure) {
  const std::string body(512 * 1024, 'z');
  server_.serve("/Setup.exe", Reply{.body = body, .send_bytes = 100 * 1024});
  const auto path = download(offer(body, body.size()));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().chain().size(), 1u) << path.error().full();  // the read's own text, no "Download"
  ASSERT_TRUE(std::filesystem::exists(installer_path()));
  EXPECT_EQ(std::filesystem::file_size(installer_path()), 100u * 1024);
  EXPECT_LT(fractions_.back(), 1.0f);
}

TEST_F(DownloadTest, NamesThatAreNotOneFolderEntryFailBeforeAnyRequest) {
  const struct {
    const char* version;
    const char* name;
  } cases[] = {{"0.2.0", "../Setup.exe"},
               {"0.2.0", "a\\Setup.exe"},
               {"0.2.0", "C:Setup.exe"},
               {"0.2.0", ""},
               {"0.2.0", "."},
               {"0.2.0", ".."},
               {"../0.2.0", "Setup.exe"},
               {"..", "Setup.exe"},
               {"", "Setup.exe"},
               {"0/2", "Setup.exe"}};
  for (const auto& c : cases) {
    auto info = offer("x", 1);
    info.version = c.version;
    info.name = c.name;
    EXPECT_FALSE(download(info)) << c.version << " / " << c.name;
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

TEST_F(DownloadTest, AFolderThatIsNotOursIsNotUsed) {
  server_.serve("/Setup.exe", Reply{.body = "x"});
  const auto folder = installer_path().parent_path();
  // A link planted under the folder's name, pointing somewhere the planter can read.
  const auto elsewhere = temp_.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::create_directory_symlink(elsewhere, folder);
  const auto path = download(offer("x", 1));
  ASSERT_FALSE(path);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_TRUE(server_.requests().empty());

  // Our own folder with looser rights is taken back to 0700.
  std::filesystem::remove(folder);
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(download(offer("x", 1)));
  struct stat info{};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace veilcaster::updater
