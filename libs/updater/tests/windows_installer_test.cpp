// Windows only: the installer start through CreateProcessW, with a stand-in program that
// records what it was given, and the Authenticode check.
#include <windows.h>
//
#include <shellapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "os/windows_command_line.hpp"
#include "process.hpp"
#include "update_test_support.hpp"
#include "veilcaster/core/os/windows_system.hpp"
#include "veilcaster/updater/installer.hpp"

namespace veilcaster::updater {
namespace {

using test::Signatures;
using ::testing::ElementsAre;

// The returned length leaves out the terminating null, so the string is built from exactly that
// many characters.
std::filesystem::path running_program() {
  wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
  return std::filesystem::path(std::wstring(path, length));
}

// Windows' own splitter serves as the judge: whatever command_line quotes, CommandLineToArgvW must
// take apart into the same arguments.
TEST(WindowsCommandLine, SplitsBackIntoTheSameArguments) {
  const std::vector<std::wstring> arguments = {L"/VERYSILENT",
                                               L"/LOG=C:\\Users\\A B\\Temp\\Setup.log",
                                               L"",
                                               L"tab\there",
                                               L"say \"hi\"",
                                               L"C:\\trailing\\",
                                               L"C:\\with space\\",
                                               L"back\\\\\"quote",
                                               L"\u00fcber"};
  const std::wstring line = platform::command_line(L"C:\\Program Files\\Setup.exe", arguments);
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(split, nullptr);
  // The arguments are copied out and the block freed before the next assertion, which may leave
  // the test early.
  std::vector<std::wstring> got(split, split + count);
  LocalFree(static_cast<void*>(split));
  ASSERT_EQ(got.size(), arguments.size() + 1) << core::windows::narrow(line);
  EXPECT_EQ(got[0], L"C:\\Program Files\\Setup.exe");
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    EXPECT_EQ(got[i + 1], arguments[i]) << core::windows::narrow(line);
  }
  EXPECT_EQ(platform::quote_argument(L"/NORESTART"), L"/NORESTART");  // plain ones stay bare
}

TEST(WindowsPathText, APathThatIsNotValidUnicodeIsReadWithAReplacementCharacter) {
  // The running program's path may hold an unpaired surrogate; the library's own conversion
  // would throw on it.
  const std::filesystem::path odd = std::wstring(L"C:\\Program Files\\odd") + wchar_t(0xD800) + L"\\a.exe";
  EXPECT_THROW((void)odd.string(), std::exception);
  const std::string text = platform::path_text(odd);
  // The lone surrogate becomes U+FFFD, the bytes EF BF BD, and the rest of the path is unchanged,
  // so the Program Files check still recognises it.
  EXPECT_EQ(text, "C:\\Program Files\\odd\xEF\xBF\xBD\\a.exe");
  EXPECT_TRUE(is_installed_path(text));
}

// Places a real program and reads back what it was started with. The two sides meet only through
// the file "<installer>.args" beside the copy; each test has its own temporary folder, so none
// reads another's record.
class WindowsInstallerStart : public ::testing::Test {
 protected:
  // The stand-in copied to `relative` below the temporary folder, as a download would lie there.
  std::filesystem::path place_stand_in(const std::filesystem::path& relative) const {
    const auto target = temp_.path() / relative;
    std::filesystem::create_directories(target.parent_path());
    // copy_file fails when the target exists, so a path can be used again only after it has been
    // removed.
    std::filesystem::copy_file(running_program().parent_path() / VEILCASTER_STAND_IN, target);
    return target;
  }

  // The lines the stand-in wrote, once it has run (waits at most 20 s: a Wine process start is slow).
  static std::vector<std::string> recorded(const std::filesystem::path& installer) {
    const auto file = std::filesystem::path(installer.wstring() + L".args");
    for (int i = 0; i < 400 && !std::filesystem::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<std::string> lines;
    std::istringstream in(test::read_text(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  test::TempFolder temp_;
};

TEST_F(WindowsInstallerStart, StartsTheInstallerWithTheSilentSwitches) {
  // The space in the folder name makes the log path an argument that must be quoted to arrive as
  // one.
  const auto installer = place_stand_in(std::filesystem::path("My Folder") / "Setup.exe");
  ASSERT_TRUE(run_installer(installer));
  EXPECT_THAT(recorded(installer),
              ElementsAre("/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS",
                          "/LOG=" + (temp_.path() / "My Folder" / "Setup.log").string(), "installed=0"));
}

TEST_F(WindowsInstallerStart, ACopyBelowProgramFilesCountsAsInstalled) {
  const struct {
    const char* folder;
    const char* answer;
  } cases[] = {
      {"Program Files (x86)", "installed=1"}, {"Program Files", "installed=1"}, {"program files", "installed=0"}};
  // The folder name is compared with its case: "program files" does not count as installed.
  for (const auto& c : cases) {
    const auto installer = place_stand_in(std::filesystem::path(c.folder) / "Veilcaster" / "Setup.exe");
    ASSERT_TRUE(run_installer(installer)) << c.folder;
    const auto lines = recorded(installer);
    ASSERT_FALSE(lines.empty()) << c.folder;
    EXPECT_EQ(lines.back(), c.answer) << c.folder;
    // Windows file names usually ignore case, so "Program Files" and "program files" would be one
    // folder. Removing it lets the next round create its own spelling, and clears the old copy and
    // its record.
    std::filesystem::remove_all(temp_.path() / c.folder);
  }
  EXPECT_FALSE(is_installed_copy());  // the test program itself lies elsewhere
}

TEST_F(WindowsInstallerStart, ASignedProgramStartsOnlySignedInstallers) {
  const auto installer = place_stand_in("Setup.exe");
  const std::string program = running_program().string();
  // Signatures compares path texts exactly. Here the program counts as signed and the installer
  // does not, so the start is refused; with both listed below, it goes through.
  const auto refused = run_installer(installer, Signatures({program}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "Update ist nicht gültig signiert");
  EXPECT_TRUE(std::filesystem::exists(installer));  // the verified file stays

  ASSERT_TRUE(run_installer(installer, Signatures({program, installer.string()})));
  EXPECT_FALSE(recorded(installer).empty());
}

TEST_F(WindowsInstallerStart, AnInstallerThatCannotStartFails) {
  const auto broken = temp_.path() / "Broken.exe";
  // The length is given because the text holds a null byte; without it the string would end after
  // three bytes. The file begins like a program but has nothing Windows could load.
  test::write_text(broken, std::string("MZ\x90\0\x03", 5));
  for (const auto& installer : {broken, temp_.path() / "Missing.exe"}) {
    const auto started = run_installer(installer);
    ASSERT_FALSE(started) << installer.string();
    EXPECT_EQ(started.error().message(), "Installer starten");
    // The chain holds the message and one cause beneath it, so the reason for the failed start is
    // not lost.
    EXPECT_EQ(started.error().chain().size(), 2u) << started.error().full();
  }
}

TEST(WindowsSignature, UnsignedAndMissingFilesAreNotSigned) {
  // A missing file must give the same plain false as an unsigned one; an exception would fail the
  // test.
  EXPECT_FALSE(is_signed(running_program().string()));
  EXPECT_FALSE(is_signed((running_program().parent_path() / "no-such-file.exe").string()));
}

TEST(WindowsSignature, ASignedFileIsSignedUntilOneByteChanges) {
  // ONNX Runtime's DLL beside the test program comes signed by its publisher.
  const auto original = running_program().parent_path() / "onnxruntime.dll";
  ASSERT_TRUE(std::filesystem::exists(original));
  EXPECT_TRUE(is_signed(original.string()));

  // The change is made to a copy, because the test program's own folder must keep the intact DLL.
  test::TempFolder temp;
  const auto changed = temp.path() / "onnxruntime.dll";
  std::filesystem::copy_file(original, changed);
  std::string bytes = test::read_text(changed);
  // XOR with 1 flips one bit, so the byte is sure to differ while the file's length stays the
  // same.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);  // inside the signed code
  test::write_text(changed, bytes);
  EXPECT_FALSE(is_signed(changed.string()));
}

}  // namespace
}  // namespace veilcaster::updater
