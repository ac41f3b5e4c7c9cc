/*
 * Runs download_installer against the HTTPS test server and checks what it returns, what is left
 * on disk and which progress values it reports. The cases go from complete downloads through wrong
 * or absent digests and refused or cut answers to names rejected before a request goes out. Two
 * fixed digest vectors come first, because the other tests compute their expected digests with the
 * same class and could not notice an error in it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "download_fixture.hpp"

namespace veilcaster::updater {
namespace {

using test::digest_of;
using test::DownloadTest;
using testing::Reply;

TEST(Sha256, MatchesTheStandardVectors) {
  EXPECT_EQ(digest_of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(DownloadTest, StoresTheVerifiedInstallerInAPrivateFolder) {
  // The extra 17 bytes keep the length from being a multiple of a power-of-two buffer, so a short
  // last piece is covered too.
  const std::string body(3 * 1024 * 1024 + 17, 'x');
  server_.serve("/Setup.exe", Reply{.body = body});
  const auto path = download(offer(body, body.size()));
  ASSERT_TRUE(path) << path.error().full();
  EXPECT_EQ(*path, installer_path());
  EXPECT_EQ(test::read_text(*path), body);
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
  // The body is 2 MiB. Announced as 0, progress is 1 from the first piece; as 1 MiB, the ratio
  // would reach 2 and is capped at 1; as 4 MiB, it ends at 0.5.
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
  // "original" and "tampered" are both 8 bytes long, so the size agrees and only the digest
  // differs.
  auto info = offer("original", 8);
  const auto path = download(info);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().full(), "Prüfsumme stimmt nicht – Download verworfen");
  EXPECT_FALSE(std::filesystem::exists(installer_path()));
  EXPECT_TRUE(std::filesystem::is_directory(installer_path().parent_path()));

  // Without a digest there is nothing to compare, so the update is refused, but unlike after a
  // mismatch the file is not removed.
  info.sha256.reset();
  const auto unchecked = download(info);
  ASSERT_FALSE(unchecked);
  EXPECT_EQ(unchecked.error().full(), "Keine Prüfsumme – Update verworfen");
  EXPECT_EQ(test::read_text(installer_path()), "tampered");  // complete, kept
}

TEST_F(DownloadTest, ASecondAttemptReusesTheFolderAndOverwritesTheFile) {
  server_.serve("/Setup.exe", Reply{.body = "new"});
  std::filesystem::create_directories(installer_path().parent_path());
  // Longer than the new body on purpose: without truncation, the tail of this text would remain
  // after "new".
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
  // No piece arrives, so the callback is not called, not even with the 1 that an announced size of
  // 0 would give.
  EXPECT_TRUE(fractions_.empty());
}

TEST_F(DownloadTest, ARefusedRequestLeavesAnEarlierFileAlone) {
  // The status has to be judged before the file is opened, since opening would already truncate
  // the earlier download.
  server_.serve("/Setup.exe", Reply{.status = 404, .body = "not here"});
  std::filesystem::create_directories(installer_path().parent_path());
  test::write_text(installer_path(), "earlier");
  const auto path = download(offer("x", 1));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().full(), "Download: HTTP-Status 404");
  EXPECT_EQ(test::read_text(installer_path()), "earlier");

  // With no earlier file in place, the refused request must not create one either.
  std::filesystem::remove(installer_path());
  ASSERT_FALSE(download(offer("x", 1)));
  EXPECT_FALSE(std::filesystem::exists(installer_path()));
}

TEST_F(DownloadTest, ATruncatedBodyKeepsThePartAndNamesTheReadFailure) {
  const std::string body(512 * 1024, 'z');
  // Only 100 of the 512 KiB are sent, so progress stops near 0.2.
  server_.serve("/Setup.exe", Reply{.body = body, .send_bytes = 100 * 1024});
  const auto path = download(offer(body, body.size()));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().chain().size(), 1u) << path.error().full();  // the read's own text, no "Download"
  ASSERT_TRUE(std::filesystem::exists(installer_path()));
  EXPECT_EQ(std::filesystem::file_size(installer_path()), 100u * 1024);
  EXPECT_LT(fractions_.back(), 1.0f);
}

TEST_F(DownloadTest, NamesThatAreNotOneFolderEntryFailBeforeAnyRequest) {
  // The version becomes part of the folder name and the name becomes the file, so both are
  // checked. Backslash and drive forms are refused on every system the test runs on, not just on
  // Windows.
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
  // The check comes so early that not even the update folder has been created.
  EXPECT_TRUE(std::filesystem::is_empty(temp_.path()));
}

}  // namespace
}  // namespace veilcaster::updater
