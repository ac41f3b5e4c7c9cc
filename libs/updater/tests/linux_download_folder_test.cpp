// Linux only: the update folder below the shared temporary folder is the owner's alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "download_fixture.hpp"

namespace veilcaster::updater {
namespace {

using test::DownloadTest;
using testing::Reply;

TEST_F(DownloadTest, TheFolderIsTheOwnersAlone) {
  server_.serve("/Setup.exe", Reply{.body = "x"});
  const auto path = download(offer("x", 1));
  ASSERT_TRUE(path) << path.error().full();
  struct stat folder{};
  ASSERT_EQ(::lstat(path->parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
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
