// Saving and loading the settings file in a real Windows folder (Wine here): the atomic
// replace, the read-only file, a target that another program holds open.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "settings_folder.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/settings_file.hpp"

namespace veilcaster::core {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder in `base_`, under a name the system picked, and takes it away
// again afterwards.
class WindowsSettingsFile : public SettingsFolder {
 protected:
  void SetUp() override {
    wchar_t name[MAX_PATH];
    ASSERT_NE(GetTempFileNameW(fs::temp_directory_path().c_str(), L"vcs", 0, name), 0u);
    base_ = name;
    // With a unique number of 0, GetTempFileNameW creates an empty file under the name it returns.
    // That file has to go before a folder can take the name.
    fs::remove(base_);
    fs::create_directories(base_);
  }
  void TearDown() override {
    // Windows refuses to delete a read-only file, so the attribute set by AReadOnlyFileIsKept is
    // cleared first. Where a test left no file the call just fails, and its result is not needed.
    SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::error_code error;
    fs::remove_all(base_, error);
  }
};

Settings changed_settings() {
  Settings settings;
  settings.hold_ms = 7;
  settings.text_terms = {"Ärger", "日本"};
  return settings;
}

TEST_F(WindowsSettingsFile, SaveReplacesTheFileAndLoadReadsItBack) {
  ASSERT_TRUE(save_settings_file(Settings{}, file()));
  // The second save meets an existing file, so this one has to replace rather than create.
  ASSERT_TRUE(save_settings_file(changed_settings(), file()));
  EXPECT_FALSE(fs::exists(temporary()));
  // Capturing starts after both saves, so the empty log speaks for the load alone.
  CapturedLog log;
  EXPECT_EQ(load_settings_file(file()), changed_settings());
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(WindowsSettingsFile, MissingFileOrFolderGivesDefaultsQuietly) {
  CapturedLog log;
  EXPECT_EQ(load_settings_file(file()), Settings{});
  EXPECT_EQ(load_settings_file(base_ / "no" / "such" / "settings.toml"), Settings{});
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(WindowsSettingsFile, AFolderInTheFilesPlaceIsReportedNotBackedUp) {
  // A folder at the file's path exists but cannot be read as a file, unlike the missing file
  // above: defaults come back, with one warning.
  fs::create_directories(file());
  CapturedLog log;
  EXPECT_EQ(load_settings_file(file()), Settings{});
  EXPECT_EQ(log.count(LogLevel::Warn, "settings.toml nicht lesbar, nutze Standardwerte: "), 1u);
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(WindowsSettingsFile, AReadOnlyFileIsKept) {
  ASSERT_TRUE(save_settings_file(Settings{}, file()));
  const std::string before = contents(file());
  ASSERT_TRUE(SetFileAttributesW(file().c_str(), FILE_ATTRIBUTE_READONLY));
  auto saved = save_settings_file(changed_settings(), file());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().full(), "settings.toml ist schreibgeschützt");
  EXPECT_EQ(contents(file()), before);
  EXPECT_FALSE(fs::exists(temporary()));
}

// Whether the system renames through a handle with POSIX semantics (FileRenameInfoEx, class 22).
bool handle_rename_supported(const fs::path& folder) {
  // The probe renames inside the caller's folder, so its answer holds for the file system the
  // settings are saved on.
  const fs::path from = folder / "probe-from";
  const fs::path to = folder / "probe-to";
  std::ofstream(from, std::ios::binary) << "a";
  // Renaming through a handle needs DELETE access on it.
  HANDLE handle = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  const std::wstring target = to.wstring();
  // The struct ends in a one-character name array, so the name's bytes are added to its size: 20
  // characters add 40 bytes. The vector starts zeroed, which leaves RootDirectory null and the
  // name terminated.
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  // Counted in bytes and without the terminator, so 20 characters give 40.
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.data(), info->FileNameLength);
  const bool renamed = SetFileInformationByHandle(handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(22), info,
                                                  static_cast<DWORD>(buffer.size())) != 0;
  CloseHandle(handle);
  std::error_code error;
  // A successful rename leaves only "probe-to", a refused one only "probe-from". Both are removed,
  // and the error code overload accepts the missing one.
  fs::remove(from, error);
  fs::remove(to, error);
  return renamed;
}

// A reader that allows deletion, as a text editor or a virus scanner may hold the file: the
// name-based replace is refused, the handle-based one with POSIX semantics goes through.
TEST_F(WindowsSettingsFile, ATargetHeldOpenByAnotherProgramIsStillReplaced) {
  ASSERT_TRUE(save_settings_file(Settings{}, file()));
  const std::string before = contents(file());
  HANDLE reader = CreateFileW(file().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const auto saved = save_settings_file(changed_settings(), file());
  // Closed before any further ASSERT can return early, so no open handle is left to hinder
  // TearDown.
  CloseHandle(reader);
  EXPECT_FALSE(fs::exists(temporary()));
  // The probe runs only after a failed save. Where it succeeds, the failure is not excused and the
  // ASSERT below reports it.
  if (!saved && !handle_rename_supported(base_)) {
    // The failure path: the system's error comes back and the old file is whole.
    EXPECT_EQ(saved.error().chain().size(), 1u);
    EXPECT_EQ(contents(file()), before);
    GTEST_SKIP() << "Wine does not implement SetFileInformationByHandle with FileRenameInfoEx; "
                    "the failed save is tested instead";
  }
  ASSERT_TRUE(saved) << saved.error().full();
  EXPECT_EQ(load_settings_file(file()), changed_settings());
}

TEST_F(WindowsSettingsFile, AFolderThatCannotBeMadeFailsTheSaveWithTheSystemsError) {
  // An ordinary file takes the settings folder's path, so the folder cannot be created; it must
  // survive the failed save unchanged.
  write(folder(), "a file in the folder's place");
  auto saved = save_settings_file(Settings{}, file());
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().chain().size(), 1u);
  EXPECT_EQ(contents(folder()), "a file in the folder's place");
}

}  // namespace
}  // namespace veilcaster::core
