// Windows only: the update folder lets the current user alone in, and something else under its
// name is never used.
#include <windows.h>
//
#include <aclapi.h>

#include <gtest/gtest.h>

#include <memory>

#include "download_fixture.hpp"
#include "windows_https_test_server.hpp"

namespace veilcaster::updater {
namespace {

using test::DownloadTest;
using testing::Reply;

// Lets a unique_ptr release memory that Windows hands out for LocalFree, such as a security
// descriptor; delete must not be used on it.
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// Returns the user's SID as plain bytes, copied out of the token buffer it points into, so the
// result outlives that buffer and compares with ==.
std::vector<unsigned char> current_user() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  // Called without a buffer, this fails as intended and only reports the size needed. The SID lies
  // behind the TOKEN_USER struct in the same buffer, so sizeof(TOKEN_USER) would be too small.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* bytes = static_cast<const unsigned char*>(sid);
  return {bytes, bytes + GetLengthSid(sid)};
}

// Who the folder's access list lets in, and whether it takes entries from its parent.
struct Access {
  bool protected_from_parent = false;
  std::vector<std::vector<unsigned char>> allowed;
  std::size_t denied = 0;
};

// Reads the access list back from the file system. If that fails, the defaults come back, not
// protected and nobody allowed, which outside Wine fails the test's expectations.
Access access_of(const std::filesystem::path& folder) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Access access;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return access;
  }
  // `dacl` points into the descriptor, so the descriptor must stay alive until the loop below is
  // done.
  const std::unique_ptr<void, LocalFreeDeleter> held(descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  access.protected_from_parent = (control & SE_DACL_PROTECTED) != 0;
  // A null list means Windows restricts nobody. It leaves `allowed` empty, so it can't pass for a
  // list with exactly one entry.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    GetAce(dacl, i, &entry);
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      // SidStart is only the first word of a SID of variable length that runs on past the struct;
      // GetLengthSid tells where it ends.
      const auto* sid = reinterpret_cast<const unsigned char*>(&allowed->SidStart);
      access.allowed.emplace_back(sid, sid + GetLengthSid(const_cast<unsigned char*>(sid)));
    } else {
      ++access.denied;
    }
  }
  return access;
}

TEST_F(DownloadTest, TheFolderLetsTheCurrentUserAloneIn) {
  server_.serve("/Setup.exe", Reply{.body = "x"});
  // A folder that was there before with the access its parent hands down is taken back too.
  const auto folder = installer_path().parent_path();
  std::size_t wine_entries = 0;  // what Wine answered instead of the list that was set
  // The first round has the download create the folder; the second finds one made with default
  // security, so its entries are inherited. Both must end with the same list.
  for (const bool existed : {false, true}) {
    std::filesystem::remove_all(folder);
    if (existed) {
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    const auto path = download(offer("x", 1));
    ASSERT_TRUE(path) << path.error().full();
    const Access access = access_of(folder);
    // A differing answer under Wine is only noted, so that the loop goes on and the download into
    // the reused folder is still exercised before the test is skipped.
    if (testing::running_under_wine() && (!access.protected_from_parent || access.allowed.size() != 1)) {
      wine_entries = access.allowed.size();
      continue;
    }
    EXPECT_TRUE(access.protected_from_parent) << "existed: " << existed;
    ASSERT_EQ(access.allowed.size(), 1u) << "existed: " << existed;
    // One allowed entry alone would not prove enough, as it could name a group or another user;
    // the SID bytes must match too.
    EXPECT_EQ(access.allowed[0], current_user());
  }
  if (wine_entries != 0) {
    GTEST_SKIP() << "Wine keeps no access list that a program gives a folder here: it answers with one made "
                    "from the folder's Unix mode ("
                 << wine_entries << " entries); the downloads into a new and a reused folder went through, "
                 << "and a planted file in the folder's place is tested";
  }
}

TEST_F(DownloadTest, AFileInTheFoldersPlaceIsNotUsed) {
  server_.serve("/Setup.exe", Reply{.body = "x"});
  // Puts a plain file where the folder belongs, so the folder can't be created under that name.
  test::write_text(installer_path().parent_path(), "planted");
  const auto path = download(offer("x", 1));
  ASSERT_FALSE(path);
  EXPECT_EQ(test::read_text(installer_path().parent_path()), "planted");
  // No request reached the server, so the folder is checked before anything is fetched.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace veilcaster::updater
