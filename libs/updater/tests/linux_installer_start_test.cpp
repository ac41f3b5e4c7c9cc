// Linux only: the installer start through posix_spawn, with a shell script standing in for the
// installer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "update_test_support.hpp"
#include "veilcaster/updater/installer.hpp"

namespace veilcaster::updater {
namespace {

using test::Signatures;
using ::testing::ElementsAre;

class InstallerStartTest : public ::testing::Test {
 protected:
  InstallerStartTest() {
    // A stand-in installer: writes its arguments, one a line, then its own process and session ids.
    test::write_text(installer_,
                     "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.args\"\n"
                     "echo $$ $(cut -d' ' -f6 /proc/$$/stat) >> \"$0.args\"\n");
    ::chmod(installer_.c_str(), 0600);  // as downloaded: not executable
  }

  // The lines the installer wrote, once it has run (waits at most 5 s).
  std::vector<std::string> recorded() const {
    const auto file = std::filesystem::path(installer_.string() + ".args");
    for (int i = 0; i < 500; ++i) {
      const auto text = test::read_text(file);
      if (text.ends_with('\n') && std::count(text.begin(), text.end(), '\n') == 6) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  test::TempFolder temp_;
  std::filesystem::path installer_ = temp_.path() / "Setup.exe";
};

TEST_F(InstallerStartTest, StartsTheInstallerSilentlyInASessionOfItsOwn) {
  ASSERT_TRUE(run_installer(installer_));
  const auto lines = recorded();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 5),
              ElementsAre("/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                          "/LOG=" + (temp_.path() / "Setup.log").string()));
  // A session leader: its session id is its process id.
  std::istringstream ids(lines[5]);
  std::string pid, sid;
  ids >> pid >> sid;
  EXPECT_EQ(pid, sid);
}

TEST_F(InstallerStartTest, ASignedProgramStartsOnlySignedInstallers) {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto refused = run_installer(installer_, Signatures({program}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "Update ist nicht gültig signiert");
  EXPECT_TRUE(std::filesystem::exists(installer_));  // the verified file stays

  EXPECT_TRUE(run_installer(installer_, Signatures({program, installer_.string()})));
  EXPECT_EQ(recorded().size(), 6u);
}

TEST_F(InstallerStartTest, AnUnsignedProgramStartsAnyInstaller) {
  EXPECT_FALSE(is_signed(installer_.string()));
  EXPECT_TRUE(run_installer(installer_, Signatures({installer_.string()})));
  EXPECT_EQ(recorded().size(), 6u);
}

TEST_F(InstallerStartTest, AnInstallerThatCannotStartFails) {
  test::write_text(installer_, std::string("MZ\x90\0\x03", 5));  // not a program this system runs
  const auto started = run_installer(installer_);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "Installer starten");
  EXPECT_EQ(started.error().chain().size(), 2u);

  const auto missing = run_installer(temp_.path() / "missing.exe");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Installer starten");
}

}  // namespace
}  // namespace veilcaster::updater
