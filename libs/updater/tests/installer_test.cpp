/*
 * Checks the decisions made around an installer start without starting one: whether a path counts
 * as an installed copy, and which log path and arguments follow from the installer's path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "update_test_support.hpp"
#include "veilcaster/updater/installer.hpp"

namespace veilcaster::updater {
namespace {

using ::testing::ElementsAre;

TEST(InstalledCopy, OnlyCopiesBelowProgramFilesCount) {
  // The match is case-sensitive and not tied to a drive letter: "program files" does not count,
  // while "/opt/Program Files/" does.
  const struct {
    const char* path;
    bool installed;
  } cases[] = {
      {"C:\\Program Files\\Veilcaster\\veilcaster.exe", true},
      {"C:\\Program Files (x86)\\Veilcaster\\veilcaster.exe", true},
      {"/opt/Program Files/veilcaster", true},
      {"C:\\program files\\Veilcaster\\veilcaster.exe", false},
      {"C:\\Users\\a\\Downloads\\veilcaster.exe", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_installed_path(c.path), c.installed) << c.path;
  EXPECT_FALSE(is_installed_copy());  // the test program is not below such a folder
}

TEST(InstallerStart, TheLogSitsBesideTheInstaller) {
  // Only the last extension is replaced, and a name without one gets ".log" appended.
  EXPECT_EQ(installer_log_path("/t/u/Setup.exe"), "/t/u/Setup.log");
  EXPECT_EQ(installer_log_path("/t/u/Setup"), "/t/u/Setup.log");
  EXPECT_EQ(installer_log_path("/t/u/Setup.x.exe"), "/t/u/Setup.x.log");
  // The space in the folder name needs no quotes here, because each argument is a list element of
  // its own.
  EXPECT_THAT(installer_arguments("/t/My Folder/Setup.exe"),
              ElementsAre("/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                          "/LOG=/t/My Folder/Setup.log"));
}

}  // namespace
}  // namespace veilcaster::updater
