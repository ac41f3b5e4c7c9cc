// The Windows platform services, asked of the real system (Wine here). The test runs with
// LANG=pt_BR.UTF-8 in its environment, which Wine turns into the user's UI language.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "veilcaster/core/app_dir.hpp"
#include "veilcaster/core/language.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/settings_file.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/core/os/windows_system.hpp"

// Not declared by the mingw-w64 headers here.
extern "C" HRESULT WINAPI GetThreadDescription(HANDLE thread, PWSTR* description);

namespace veilcaster::core {
namespace {

namespace fs = std::filesystem;

TEST(WindowsPlatform, KnownFoldersAreTheUsersOwn) {
  const auto roaming = platform::roaming_app_data();
  ASSERT_TRUE(roaming);
  EXPECT_TRUE(roaming->is_absolute());
  EXPECT_TRUE(fs::is_directory(*roaming));
  EXPECT_EQ(roaming->filename(), "Roaming");
  // The application folder is expected directly below the roaming folder asked for above.
  EXPECT_EQ(app_dir(), *roaming / "Veilcaster");

  const auto desktop = platform::desktop_folder();
  ASSERT_TRUE(desktop);
  EXPECT_TRUE(fs::is_directory(*desktop));
  EXPECT_NE(*desktop, *roaming);
}

TEST(WindowsPlatform, ExecutableAndSystemDescription) {
  const auto executable = platform::executable_path();
  ASSERT_TRUE(executable);
  EXPECT_EQ(executable->filename(), "veilcaster_core_tests.exe");
  EXPECT_TRUE(fs::is_regular_file(*executable));

  EXPECT_GT(platform::processor_count(), 0u);
  EXPECT_EQ(platform::os_family(), "windows");
  EXPECT_EQ(platform::cpu_architecture(), "x86_64");
}

TEST(WindowsPlatform, PreferredLanguagesDecideAutomaticLanguage) {
  const auto languages = platform::preferred_ui_languages();
  ASSERT_FALSE(languages.empty());
  EXPECT_EQ(languages.front(), "pt-BR");
  // A null value deletes the variable, so it cannot decide the language here and the system's
  // preferred list has to.
  SetEnvironmentVariableW(L"VEILCASTER_LANG", nullptr);
  init_language(Language::Auto, std::nullopt);
  EXPECT_EQ(current_language(), Language::PortugueseBr);
  // The language outlives this test, so it is set back to English for those that follow.
  init_language(Language::English);
}

// The name has 29 characters, more than the 15 that Linux would keep, and must come back from
// Windows uncut.
TEST(WindowsPlatform, ThreadNamesReachTheSystemWhole) {
  const std::string name = "veilcaster-a-long-thread-name";
  std::wstring seen;
  std::thread([&] {
    set_current_thread_name(name);
    wchar_t* description = nullptr;
    if (SUCCEEDED(GetThreadDescription(GetCurrentThread(), &description))) {
      // The system allocates the description, so it is copied into seen first and then released
      // with LocalFree.
      seen = description;
      LocalFree(description);
    }
  }).join();
  EXPECT_EQ(windows::narrow(seen), name);
}

// A Windows path holds UTF-16: what is not valid Unicode there is an unpaired surrogate.
TEST(WindowsPlatform, PathsAreUtf8TextUnlessTheyHoldALoneSurrogate) {
  EXPECT_EQ(platform::path_utf8(platform::path_from_utf8("C:\\Bilder\\Zensur ä 日本.png")),
            "C:\\Bilder\\Zensur ä 日本.png");
  EXPECT_EQ(platform::path_from_utf8("ä").native(), L"ä");
  // 0xDC00 is the second half of a surrogate pair with no first half before it, so the path has no
  // UTF-8 form and the result is empty instead of an altered path.
  EXPECT_EQ(platform::path_utf8(fs::path(std::wstring(L"a") + wchar_t(0xDC00))), std::nullopt);

  Settings settings;
  // 0xD800 opens a surrogate pair, but a full stop follows it. Writing the settings must then fail
  // as a whole rather than store a path that names another file.
  settings.censor_image = fs::path(std::wstring(L"C:\\x") + wchar_t(0xD800) + L".png");
  auto written = settings_to_toml(settings);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().full(), "path contains invalid UTF-8 characters");
}

TEST(WindowsText, ConversionsAndErrorTexts) {
  EXPECT_EQ(windows::wide("Grüße 日本"), L"Grüße 日本");
  EXPECT_EQ(windows::narrow(L"Grüße 日本"), "Grüße 日本");
  // Unlike path_utf8, narrow does not refuse a lone surrogate: it puts U+FFFD in its place, which
  // is EF BF BD in UTF-8. That suits text for display, not paths that must be found again.
  EXPECT_EQ(windows::narrow(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_FALSE(windows::error_text(ERROR_FILE_NOT_FOUND).empty());
  // Windows message texts usually end in a line break, which would split a log line or a longer
  // message.
  EXPECT_NE(windows::error_text(ERROR_FILE_NOT_FOUND).back(), '\n');
  // A code without a system message still gives a text, with the number as eight hexadecimal
  // digits.
  EXPECT_EQ(windows::error_text(0xE0AB0001u), "Fehler 0xE0AB0001");
}

}  // namespace
}  // namespace veilcaster::core
