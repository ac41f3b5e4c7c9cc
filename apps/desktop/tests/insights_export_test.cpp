/*
 * Checks how the extra part of an insights report is put together and how the view saves the whole
 * report. The first tests call the free functions directly on real files under a temporary folder:
 * the tail of the log, the crash log with its age, the logs of update folders and the choice of
 * the target folder. The later tests build a MainView whose folders, clock and reveal callback are
 * replaced, so a save can be followed from the call to the file, the revealed path and the notice.
 * Both groups share one folder tree, made anew for each test, and one fixed time.
 */
#include <gtest/gtest.h>

#include <QWindow>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "actions/insights_export.hpp"
#include "veilcaster/core/language.hpp"
#include "view_fixture.hpp"

namespace veilcaster::actions {
namespace {

using namespace veilcaster::view::fakes;
namespace fs = std::filesystem;
using std::chrono::seconds;

// One fixed moment serves two purposes: crash log ages are counted back from it, and its seconds
// become the number in the report's file name, veilcaster-insights-1700000000.txt.
const auto kNow = std::chrono::system_clock::time_point(seconds(1'700'000'000));

// Binary mode keeps "\r\n" as written, which the line end cases depend on. The temporary stream is
// closed at the end of the statement, so the text is on disk before the next call reads it. An
// existing file is replaced.
void write_text(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened gives an empty string, so a missing report shows up as a failed
// comparison in the test and not as an exception.
std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string numbered_lines(int first, int last, std::string_view end = "\n") {
  std::string text;
  for (int i = first; i <= last; ++i) text += "line " + std::to_string(i) + std::string(end);
  return text;
}

// File times use their own clock, so the system time has to be converted before it can be set.
void set_written_at(const fs::path& path, std::chrono::system_clock::time_point when) {
  fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

class InsightsExportTest : public ::testing::Test {
 protected:
  // The language is set for each test because it is shared by the whole process and a test may
  // have changed it. The tree is removed first in case an earlier process with the same id left
  // one behind.
  InsightsExportTest() {
    core::init_language(core::Language::English);
    fs::remove_all(root_);
    for (const auto& folder : {app_dir_, temp_, desktop_}) fs::create_directories(folder);
  }
  ~InsightsExportTest() override { fs::remove_all(root_); }

  // The three flags come out in this order in the state line: true, false, true.
  ReportContext context() const { return {true, false, true, app_dir_, temp_, kNow}; }

  // The process id keeps test programs that run at the same time out of each other's folders. The
  // paths below are built from this one, so it has to stay declared before them.
  fs::path root_ = fs::temp_directory_path() / ("vc-insights-" + std::to_string(getpid()));
  fs::path app_dir_ = root_ / "Veilcaster";
  fs::path temp_ = root_ / "tmp";
  fs::path desktop_ = root_ / "Desktop";
};

TEST_F(InsightsExportTest, TailLines) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t count;
    std::string expected;
  };
  const std::string last_400 = numbered_lines(601, 1000);
  const Case cases[] = {
      {"fewer lines than asked", numbered_lines(1, 10), 400, numbered_lines(1, 9) + "line 10"},
      {"the last lines of many", numbered_lines(1, 1000), 400, last_400.substr(0, last_400.size() - 1)},
      {"windows line ends", "a\r\nb\r\nc\r\n", 2, "b\nc"},
      {"a carriage return elsewhere stays", "a\rb\nc\r", 5, "a\rb\nc\r"},
      {"last line without newline", "a\nb", 1, "b"},
      {"empty lines count", "a\n\n", 1, ""},
      {"empty file", "", 3, ""},
      {"not UTF-8", "ok\n\xff\xfe broken\n", 5, ""},
      {"a cut multibyte character", "fine\nhalf \xc3", 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so nothing of a longer earlier case may remain in it.
    write_text(root_ / "tail.log", c.content);
    EXPECT_EQ(tail_lines(root_ / "tail.log", c.count), c.expected);
  }
  // A path that cannot be read as a file gives empty text, the same as an empty file, so callers
  // get no error to handle.
  EXPECT_EQ(tail_lines(root_ / "missing.log", 5), "");
  EXPECT_EQ(tail_lines(root_, 5), "");  // a folder
}

TEST_F(InsightsExportTest, ExtraTextHasTheStateLineAndTheLogTail) {
  write_text(app_dir_ / "veilcaster.log", "first\r\nsecond\n");
  // The log's "\r\n" has become "\n", and the newline that the tail drops is put back once after
  // the section.
  EXPECT_EQ(insights_extra_text(context()),
            "Fenster aktiv: true · Vorschau: false · App in Aufnahmen sichtbar: true\n"
            "\n## Log (Ende)\nfirst\nsecond\n");

  fs::remove(app_dir_ / "veilcaster.log");  // a missing log keeps its heading
  EXPECT_EQ(insights_extra_text(context()),
            "Fenster aktiv: true · Vorschau: false · App in Aufnahmen sichtbar: true\n\n## Log (Ende)\n\n");
}

TEST_F(InsightsExportTest, CrashLogSectionShowsItsAgeInWholeMinutes) {
  struct Case {
    // How long before kNow the file was written; a negative value puts the writing after kNow, and
    // the age is then shown as 0 and not as a negative number.
    std::chrono::system_clock::duration written_ago;
    std::string content;
    std::string section;
  };
  const Case cases[] = {
      {seconds(59), "boom\n", "\n## crash.log (vor 0 min geschrieben)\nboom\n"},
      {seconds(61), "boom\n", "\n## crash.log (vor 1 min geschrieben)\nboom\n"},
      {seconds(3 * 3600), "x", "\n## crash.log (vor 180 min geschrieben)\nx\n"},
      {-seconds(600), "future", "\n## crash.log (vor 0 min geschrieben)\nfuture\n"},
      {seconds(0), "", "\n## crash.log (vor 0 min geschrieben)\n\n"},
  };
  // Taken before the file exists, so each case can expect exactly this text plus its own section.
  // That holds because the context is the same on every call.
  const std::string head = insights_extra_text(context());  // without crash.log: no section
  EXPECT_EQ(head.find("crash.log"), std::string::npos);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    write_text(app_dir_ / "crash.log", c.content);
    // The time is set after the writing, since writing would replace it with the real current
    // time.
    set_written_at(app_dir_ / "crash.log", kNow - c.written_ago);
    EXPECT_EQ(insights_extra_text(context()), head + c.section);
  }
}

// Only setup.log in the real update folder may appear. The other entries each miss by one
// property: the case or place of the extension, a link in place of a folder or file, a file in
// place of a folder, or a folder with another name.
TEST_F(InsightsExportTest, UpdateLogsComeFromOurUpdateFoldersOnly) {
  const fs::path update = temp_ / "veilcaster-update-0.1.15";
  fs::create_directories(update);
  write_text(update / "setup.log", "installed\r\nok\n");
  write_text(update / "setup.LOG", "wrong case");
  write_text(update / "setup.log.txt", "wrong extension");
  write_text(update / ".log", "a hidden name, no extension");
  fs::create_directory_symlink(update, temp_ / "veilcaster-update-link");  // a link: not followed
  write_text(root_ / "private.txt", "secret");
  // The link has a fitting name inside a fitting folder, so only the check for links keeps the
  // text of its target out of the report.
  fs::create_symlink(root_ / "private.txt", update / "planted.log");
  write_text(temp_ / "veilcaster-update-0.1.16", "a file, not a folder");
  fs::create_directories(temp_ / "other");
  write_text(temp_ / "other" / "setup.log", "not ours");

  const std::string text = insights_extra_text(context());
  const std::string section = "\n## Update-Log " + (update / "setup.log").string() + "\ninstalled\nok\n";
  EXPECT_NE(text.find(section), std::string::npos) << text;
  // The first and the last match are at the same place only if there is one match; the check above
  // has already ruled out none.
  EXPECT_EQ(text.find("## Update-Log"), text.rfind("## Update-Log")) << text;  // that one only
  EXPECT_EQ(text.find("secret"), std::string::npos);

  // A temp folder that does not exist just leaves the section out; the rest of the text is still
  // made.
  EXPECT_EQ(insights_extra_text({true, false, true, app_dir_, root_ / "no-such-tmp", kNow}).find("Update-Log"),
            std::string::npos);
}

TEST_F(InsightsExportTest, ReportFolderIsTheDesktopWhenItIsAFolder) {
  // This path exists but is a file, which shows that existence alone does not make a desktop
  // usable.
  write_text(root_ / "desk-file", "");
  EXPECT_EQ(report_folder(desktop_, app_dir_), desktop_);
  EXPECT_EQ(report_folder(root_ / "gone", app_dir_), app_dir_);
  EXPECT_EQ(report_folder(root_ / "desk-file", app_dir_), app_dir_);
  EXPECT_EQ(report_folder(std::nullopt, app_dir_), app_dir_);
  EXPECT_EQ(report_path(desktop_, 1'700'000'000), desktop_ / "veilcaster-insights-1700000000.txt");
}

class SaveReportTest : public InsightsExportTest {
 protected:
  // The callbacks hold a pointer to the fixture, so a view must not outlive the test that made it.
  // The desktop is captured by value because the parameter is gone when the view asks for it.
  std::unique_ptr<view::MainView> make_view(std::optional<fs::path> desktop) {
    fakes_.stored.last_version = "0.1.14";
    auto deps = fakes_.deps();
    deps.actions.app_dir = [this] { return app_dir_; };
    deps.actions.temp_dir = [this] { return temp_; };
    deps.actions.desktop_folder = [desktop] { return desktop; };
    deps.actions.now = [this] { return now_; };
    deps.actions.reveal = [this](const fs::path& file) { revealed_.push_back(file); };
    auto view = std::make_unique<view::MainView>(window_, std::move(deps));
    // Construction starts a listing of sources in the background; waiting here gives each test a
    // view that has settled.
    process_until([&] { return !view->sources_loading(); });
    return view;
  }

  QWindow window_;
  Fakes fakes_;
  std::chrono::system_clock::time_point now_ = kNow;
  std::vector<fs::path> revealed_;
};

TEST_F(SaveReportTest, SavesTheReportOnTheDesktopRevealsItAndSaysWhere) {
  write_text(app_dir_ / "veilcaster.log", "INFO started\n");
  auto view = make_view(desktop_);
  EXPECT_TRUE(view->insights_notice().isEmpty());

  view->save_insights_report();
  const fs::path file = desktop_ / "veilcaster-insights-1700000000.txt";
  const std::string content = read_text(file);
  EXPECT_TRUE(content.starts_with("Veilcaster insights\n")) << content;
  // The view has not been activated and was excluded from captures, so the first and the last flag
  // are false here.
  EXPECT_NE(content.find("\nFenster aktiv: false · Vorschau: true · App in Aufnahmen sichtbar: false\n"
                         "\n## Log (Ende)\nINFO started\n"),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("\n## Status\n"), std::string::npos);
  EXPECT_EQ(revealed_, std::vector<fs::path>{file});
  EXPECT_EQ(view->insights_notice(),
            (QVariantMap{{"text", QString::fromStdString("Saved: " + file.string())}, {"ok", true}}));

  // Within the same second the same file is written again.
  write_text(file, "older");
  // The clock has not moved, so the name is the same and the old text has to be replaced, not kept
  // or added to.
  view->save_insights_report();
  EXPECT_TRUE(read_text(file).starts_with("Veilcaster insights\n"));
}

TEST_F(SaveReportTest, WithoutADesktopTheReportGoesToTheAppFolder) {
  core::init_language(core::Language::German);
  // This folder is never created, so the choice falls back to the app folder although a desktop
  // path was given.
  auto view = make_view(root_ / "no-desktop");
  view->save_insights_report();
  const fs::path file = app_dir_ / "veilcaster-insights-1700000000.txt";
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(view->insights_notice()["text"].toString(), QString::fromStdString("Gespeichert: " + file.string()));
  core::init_language(core::Language::English);
}

TEST_F(SaveReportTest, AFailedWriteSaysWhyAndRevealsNothing) {
  // The report's name is taken by a folder, so the file cannot be written whoever runs this.
  fs::create_directories(desktop_ / "veilcaster-insights-1700000000.txt");
  auto view = make_view(desktop_);
  view->save_insights_report();
  // The reason in the notice is the system's own text for opening a folder as a file. No path is
  // revealed, because there is no new file to show.
  EXPECT_EQ(view->insights_notice(), (QVariantMap{{"text", "Could not save: Is a directory"}, {"ok", false}}));
  EXPECT_TRUE(revealed_.empty());
}

}  // namespace
}  // namespace veilcaster::actions
