// Loading and saving the settings file in a real folder.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <fstream>

#include "settings_folder.hpp"
#include "veilcaster/core/app_dir.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/settings_file.hpp"

namespace veilcaster::core {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, used as the roaming base (XDG_CONFIG_HOME).
class SettingsFile : public SettingsFolder {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so pattern holds the real path afterwards; it needs a
    // writable buffer, hence data() on a non-const string.
    std::string pattern = (fs::temp_directory_path() / "veilcaster-settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    ::setenv("XDG_CONFIG_HOME", base_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    // Removes the whole base, with whatever files or folders the test put in place of the
    // settings.
    fs::remove_all(base_);
  }
  // Puts raw text where load() looks for it, bypassing save(), so a test can supply content that
  // the writer would not produce.
  void write_settings(std::string_view text) const {
    fs::create_directories(folder());
    write(file(), text);
  }
};

TEST_F(SettingsFile, FolderAndPathFollowTheRoamingBase) {
  EXPECT_EQ(app_dir(), folder());
  EXPECT_EQ(settings_path(), file());
  EXPECT_FALSE(fs::exists(folder()));  // asking creates nothing
}

// With neither XDG_CONFIG_HOME nor HOME set there is no base to build on, and the path becomes
// relative to the working directory.
TEST_F(SettingsFile, WithoutAnyRoamingFolderTheCurrentFolderIsTheBase) {
  EXPECT_EQ(app_dir_under(std::nullopt), fs::path(".") / "Veilcaster");
  // Copied into a string before unsetenv, which can invalidate the pointer that getenv returned.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  const fs::path dir = app_dir();
  // HOME goes back before the check, so that it is restored whatever the check finds.
  if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(dir, fs::path(".") / "Veilcaster");
}

TEST_F(SettingsFile, SaveCreatesTheFolderAndLoadReadsItBack) {
  Settings settings;
  settings.source = SourceId{SourceId::Window{9, "player", "Film"}};
  settings.threshold = -0.5f;
  // An empty list must come back empty and not as the default labels.
  settings.labels = {};
  settings.text_terms = {"Alice", "Bob"};
  ASSERT_TRUE(settings.save().has_value());
  EXPECT_TRUE(fs::is_regular_file(file()));
  EXPECT_FALSE(fs::exists(temporary()));
  CapturedLog log;
  EXPECT_EQ(Settings::load(), settings);
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(SettingsFile, MissingFileGivesDefaultsQuietly) {
  CapturedLog log;
  EXPECT_FALSE(read_settings_file(file()).rejected.has_value());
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
  // Each text starts with a valid hold_ms = 5 followed by the error, so a partly applied file
  // would differ from the defaults.
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view warning;
  };
  const Case cases[] = {
      {"not UTF-8", "hold_ms = 5\ntext_terms = [\"\xff\xfe\"]\n",
       "settings.toml ist kein gültiges UTF-8, nutze Standardwerte"},
      {"syntax", "hold_ms = 5\nstyle = \n", "settings.toml ungültig, nutze Standardwerte: "},
      {"content", "hold_ms = 5\nthreshold = \"high\"\n", "settings.toml ungültig, nutze Standardwerte: threshold: "},
      {"window without title", "hold_ms = 5\n[source.Window]\nid = 1\napp = \"a\"\n",
       "settings.toml ungültig, nutze Standardwerte: source.Window: missing field `title` (line 2"},
      {"accented bare key", "hold_ms = 5\nxé = 1\n",
       "settings.toml ungültig, nutze Standardwerte: non-ASCII character outside a string (line 2, column 2)"},
      {"accented letter after a value", "hold_ms = 5\na = 1 é\n",
       "settings.toml ungültig, nutze Standardwerte: non-ASCII character outside a string (line 2, column 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(c.text);
    // An existing backup must be replaced by the newly rejected file.
    write(backup(), "an older backup");
    CapturedLog log;
    const LoadedSettings loaded = read_settings_file(file());
    EXPECT_EQ(loaded.settings, Settings{});  // not even the valid hold_ms is used
    EXPECT_EQ(log.count(LogLevel::Warn, c.warning), 1u);
    // What the window tells the user: why, and where the old file is now.
    ASSERT_TRUE(loaded.rejected.has_value());
    EXPECT_EQ(loaded.rejected->kept_as, backup());
    // The expected reason is taken from the expected warning by cutting the common prefix. The
    // UTF-8 case has a different wording without that prefix, so its reason is spelled out.
    constexpr std::string_view kInvalid = "settings.toml ungültig, nutze Standardwerte: ";
    const std::string_view reason = c.warning.starts_with(kInvalid) ? c.warning.substr(kInvalid.size())
                                                                    : "kein gültiges UTF-8";
    // Compares just the start: an expected text such as "threshold: " leaves the rest of the
    // message open.
    EXPECT_EQ(loaded.rejected->reason.substr(0, reason.size()), reason);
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
  // The window is told why, and that no copy could be kept.
  EXPECT_EQ(read_settings_file(file()).rejected, (SettingsRejection{"Is a directory", std::nullopt}));
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(SettingsFile, FolderThatCannotBeCreatedFailsTheSave) {
  // A plain file occupies the folder's path, so creating the folder fails.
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
  fs::create_directories(temporary() / "x");
  // A directory at the temporary path cannot be opened for writing, so the save stops before it
  // touches settings.toml.
  auto saved = next.save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().full(), "Is a directory");
  EXPECT_EQ(contents(file()), old_text);
  fs::remove_all(temporary());

  // The rename fails: the temporary file is removed again.
  fs::remove(file());
  // A rename cannot put a file over a directory, so the obstacle sits at the target this time and
  // the temporary path is free.
  fs::create_directories(file() / "x");
  ASSERT_FALSE(next.save().has_value());
  EXPECT_FALSE(fs::exists(temporary()));
  fs::remove_all(file());
  // With the obstacle gone the same path works again, which shows that the failures left nothing
  // behind that blocks a save.
  ASSERT_TRUE(old.save().has_value());
  EXPECT_EQ(contents(file()), old_text);
  EXPECT_FALSE(fs::exists(temporary()));
}

// A tmpfs over `folder`, seen only by the calling thread: it gets a mount namespace of its own,
// so a full or read-only folder can be made even as root (root writes through permission bits).
class PrivateTmpfs {
 public:
  explicit PrivateTmpfs(const fs::path& folder) : folder_(folder) {
    // Making the mount tree private matters after unshare: with shared propagation the tmpfs below
    // would also appear in the namespace the process came from.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      reason_ = std::string("no private mount namespace: ") + std::strerror(errno);
      return;
    }
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16k") != 0) {
      reason_ = std::string("no tmpfs: ") + std::strerror(errno);
      return;
    }
    // Set last: the destructor unmounts on this flag, so a failed constructor leaves it nothing to
    // undo.
    mounted_ = true;
  }
  ~PrivateTmpfs() {
    // MNT_DETACH takes the mount out of the tree at once, even if something still has it open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same folder a second time.
  PrivateTmpfs(const PrivateTmpfs&) = delete;
  PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

  const std::string& reason() const { return reason_; }
  bool mounted() const { return mounted_; }
  void make_read_only() const {
    ASSERT_EQ(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  }
  // Takes every free byte, so the next write fails with ENOSPC.
  void fill() const {
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    const std::string block(512, 'x');
    // Flushes each 512-byte block, since a buffered write reports no error until it reaches the
    // file system. The first failure ends the loop, which comes soon because the tmpfs holds 16
    // KB.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }

 private:
  fs::path folder_;
  std::string reason_;
  bool mounted_ = false;
};

// Every way a save was seen to fail: the save reports the reason, the old file stays exactly as it
// was and no temporary file is left behind.
TEST_F(SettingsFile, FailedSavesReportTheReasonKeepTheOldFileAndLeaveNoTemporaryFile) {
  Settings next;
  next.hold_ms = 2;
  struct Case {
    const char* name;
    bool needs_mount;
    // Gets the mount for cases that need one and nullptr for the others, whose functions do not
    // use it.
    std::function<void(const PrivateTmpfs*)> prepare;
    const char* error;
  };
  const fs::path settings = file();
  const Case cases[] = {
      {"read-only folder", true, [](const PrivateTmpfs* mount) { mount->make_read_only(); }, "Read-only file system"},
      {"disk full", true, [](const PrivateTmpfs* mount) { mount->fill(); }, "No space left on device"},
      {"a folder where settings.toml belongs", false,
       [&](const PrivateTmpfs*) {
         fs::remove(settings);
         fs::create_directories(settings / "x");
       },
       "Is a directory"},
      {"read-only settings.toml", false,
       [&](const PrivateTmpfs*) { fs::permissions(settings, fs::perms::owner_read | fs::perms::group_read); },
       "settings.toml ist schreibgeschützt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(folder());
    // Declared per round, so leaving the round by continue also unmounts.
    std::optional<PrivateTmpfs> mount;
    if (c.needs_mount) {
      // Mounting hides what the folder held, so the old file has to be saved after this and before
      // prepare() spoils the folder.
      mount.emplace(folder());
      if (!mount->mounted()) {
        ADD_FAILURE() << "cannot prepare the folder: " << mount->reason();
        continue;
      }
    }
    Settings old;
    old.hold_ms = 1;
    ASSERT_TRUE(old.save().has_value());
    const std::string old_text = contents(file());
    c.prepare(mount ? &*mount : nullptr);

    auto saved = next.save();
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().full(), c.error);
    // In the directory case there is no regular file left to compare.
    if (fs::is_regular_file(file())) {
      EXPECT_EQ(contents(file()), old_text);
    }
    EXPECT_FALSE(fs::exists(temporary()));
    if (std::string_view(c.name) == "read-only settings.toml") {
      // A rename needs write permission on the folder, not on the file, so it could replace a
      // read-only file; the missing write bit shows that it did not happen.
      EXPECT_EQ(fs::status(file()).permissions() & fs::perms::owner_write, fs::perms::none) << "replaced";
    }
    // Unmount first: remove_all cannot delete files on a read-only mount and cannot remove a
    // folder that is a mount point.
    mount.reset();
    fs::remove_all(folder());
  }
}

TEST_F(SettingsFile, PathThatIsNotUtf8WritesNothing) {
  Settings settings;
  // \xe9 is a Latin-1 letter; followed by t it is not a valid UTF-8 sequence.
  settings.censor_image = fs::path(std::string("/img/\xe9t\xe9.png"));
  auto saved = settings.save();
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().full(), "path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(fs::exists(temporary()));
}

}  // namespace
}  // namespace veilcaster::core
