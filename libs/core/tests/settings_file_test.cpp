// Loading and saving the settings file in a real folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "veilcaster/core/app_dir.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/settings_file.hpp"

namespace veilcaster::core {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

// A fresh folder per test, used as the roaming base (XDG_CONFIG_HOME).
class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "veilcaster-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    ::setenv("XDG_CONFIG_HOME", base_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(base_);
  }
  fs::path folder() const { return base_ / "Veilcaster"; }
  fs::path file() const { return folder() / "settings.toml"; }
  fs::path backup() const { return folder() / "settings.toml.bad"; }
  void write_settings(std::string_view text) const {
    fs::create_directories(folder());
    write(file(), text);
  }

  fs::path base_;
};

TEST_F(SettingsFile, FolderAndPathFollowTheRoamingBase) {
  EXPECT_EQ(app_dir(), folder());
  EXPECT_EQ(settings_path(), file());
  EXPECT_FALSE(fs::exists(folder()));  // asking creates nothing
}

TEST_F(SettingsFile, WithoutAnyRoamingFolderTheCurrentFolderIsTheBase) {
  EXPECT_EQ(app_dir_under(std::nullopt), fs::path(".") / "Veilcaster");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  const fs::path dir = app_dir();
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(dir, fs::path(".") / "Veilcaster");
}

TEST_F(SettingsFile, SaveCreatesTheFolderAndLoadReadsItBack) {
  Settings settings;
  settings.source = SourceId{SourceId::Window{9, "player", "Film"}};
  settings.threshold = -0.5f;
  settings.labels = {};
  settings.text_terms = {"Alice", "Bob"};
  ASSERT_TRUE(settings.save().has_value());
  EXPECT_TRUE(fs::is_regular_file(file()));
  EXPECT_FALSE(fs::exists(folder() / "settings.toml.tmp"));
  CapturedLog log;
  EXPECT_EQ(Settings::load(), settings);
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(SettingsFile, MissingFileGivesDefaultsQuietly) {
  CapturedLog log;
  EXPECT_EQ(Settings::load(), Settings{});
  EXPECT_TRUE(log.entries().empty());
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(SettingsFile, MissingKeysTakeTheirDefaultsOneByOne) {
  write_settings("hold_ms = 5\n[hotkeys]\ndump = \"Mouse4\"\n");
  Settings expected;
  expected.hold_ms = 5;
  expected.hotkeys.dump = "Mouse4";
  EXPECT_EQ(Settings::load(), expected);
}

// A rejected file must survive the save that follows every start.
TEST_F(SettingsFile, RejectedFileIsKeptAsideBeforeDefaultsAreUsed) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view warning;
  };
  const Case cases[] = {
      {"not UTF-8", "hold_ms = 5\ntext_terms = [\"\xff\xfe\"]\n", "settings.toml ist kein gültiges UTF-8, nutze Standardwerte"},
      {"syntax", "hold_ms = 5\nstyle = \n", "settings.toml ungültig, nutze Standardwerte: "},
      {"content", "hold_ms = 5\nthreshold = \"high\"\n", "settings.toml ungültig, nutze Standardwerte: threshold: "},
      {"window without title", "hold_ms = 5\n[source.Window]\nid = 1\napp = \"a\"\n",
       "settings.toml ungültig, nutze Standardwerte: source.Window: missing field `title` (line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(c.text);
    write(backup(), "an older backup");
    CapturedLog log;
    EXPECT_EQ(Settings::load(), Settings{});  // not even the valid hold_ms is used
    EXPECT_EQ(log.count(LogLevel::Warn, c.warning), 1u);
    for (const auto& entry : log.entries()) EXPECT_EQ(entry.target, "veilcaster_core::settings");
    EXPECT_EQ(contents(backup()), c.text);

    ASSERT_TRUE(Settings{}.save().has_value());
    EXPECT_EQ(contents(backup()), c.text);
    EXPECT_EQ(Settings::load(), Settings{});
  }
}

TEST_F(SettingsFile, UnreadableSettingsPathIsReportedNotBackedUp) {
  fs::create_directories(file());  // a folder where the file belongs
  CapturedLog log;
  EXPECT_EQ(Settings::load(), Settings{});
  EXPECT_EQ(log.count(LogLevel::Warn, "settings.toml nicht lesbar, nutze Standardwerte: Is a directory"), 1u);
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(SettingsFile, FolderThatCannotBeCreatedFailsTheSave) {
  write(folder(), "a file in the folder's place");
  auto saved = Settings{}.save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().chain().size(), 1u);  // the system's error, no context added
  EXPECT_EQ(contents(folder()), "a file in the folder's place");
}

TEST_F(SettingsFile, FailedWriteOrRenameLeavesTheOldFile) {
  Settings old;
  old.hold_ms = 1;
  ASSERT_TRUE(old.save().has_value());
  const std::string old_text = contents(file());
  Settings next;
  next.hold_ms = 2;

  // The temporary file cannot be written.
  fs::create_directories(folder() / "settings.toml.tmp" / "x");
  auto saved = next.save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().full(), "Is a directory");
  EXPECT_EQ(contents(file()), old_text);
  fs::remove_all(folder() / "settings.toml.tmp");

  // The rename fails: the temporary file stays and the next save overwrites it.
  fs::remove(file());
  fs::create_directories(file() / "x");
  ASSERT_FALSE(next.save().has_value());
  EXPECT_EQ(contents(folder() / "settings.toml.tmp"), settings_to_toml(next).value());
  fs::remove_all(file());
  ASSERT_TRUE(old.save().has_value());
  EXPECT_EQ(contents(file()), old_text);
  EXPECT_FALSE(fs::exists(folder() / "settings.toml.tmp"));
}

TEST_F(SettingsFile, PathThatIsNotUtf8WritesNothing) {
  Settings settings;
  settings.censor_image = fs::path(std::string("/img/\xe9t\xe9.png"));
  auto saved = settings.save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().full(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(folder() / "settings.toml.tmp"));
}

}  // namespace
}  // namespace veilcaster::core
