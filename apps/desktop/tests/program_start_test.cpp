// Starts the real program on an X display: its window opens with the engine drawing the test
// pattern into the preview, and "ctrl-q" (typed through XTest) joins the engine and exits 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QLine>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace veilcaster {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::MatchesRegex;

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A started process; killed if the test ends before it did.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const fs::path& output) {
    std::vector<std::string> env;
    // The given variables replace inherited ones of the same name.
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view inherited(*entry);
      const auto overridden = std::any_of(extra_env.begin(), extra_env.end(), [&](const std::string& given) {
        return inherited.substr(0, inherited.find('=') + 1) == given.substr(0, given.find('=') + 1);
      });
      if (!overridden) env.emplace_back(inherited);
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> env_pointers;
    for (auto& entry : env) env_pointers.push_back(entry.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    for (auto& arg : args) arg_pointers.push_back(arg.data());
    arg_pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawnp(&pid_, arg_pointers[0], &actions, nullptr, arg_pointers.data(), env_pointers.data()) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // Asks first, so that a display server removes its lock file; then insists.
  ~Process() {
    if (pid_ <= 0 || status_) return;
    ::kill(pid_, SIGTERM);
    if (!wait_for(3s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The wait status once the process has ended within `timeout`.
  std::optional<int> wait_for(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
      else std::this_thread::sleep_for(20ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[256];
    while (const std::size_t count = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, count);
    ::pclose(pipe);
  }
  return output;
}

// A virtual display of the test program's own. On a display shared with tests running side by
// side, the programs take each other's focus, hotkeys and typed ctrl-q. The server picks a free
// number itself and writes it to its output once it accepts connections; -noreset keeps it from
// resetting (and dropping a client connecting then) whenever its last client leaves.
class Display {
 public:
  Display() {
    const fs::path output = fs::temp_directory_path() / ("veilcaster-start-display-" + std::to_string(::getpid()));
    server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1920x1080x24",
                                             "-nolisten", "tcp", "+extension", "RANDR", "+extension", "Composite",
                                             "+extension", "DAMAGE", "+extension", "MIT-SHM"},
                    std::vector<std::string>{}, output);
    for (int i = 0; i < 300 && name_.empty(); ++i) {
      std::istringstream lines(read_file(output));
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }))
          name_ = ":" + line;
      }
      if (name_.empty()) std::this_thread::sleep_for(100ms);
    }
    fs::remove(output);
    if (!reachable()) {
      server_.reset();
      name_.clear();
    }
  }
  const std::string& name() const { return name_; }
  bool reachable() const {
    return !name_.empty() && std::system(("xdpyinfo -display " + name_ + " >/dev/null 2>&1").c_str()) == 0;
  }
  std::string x(const std::string& command) const { return run("DISPLAY=" + name_ + " " + command + " 2>/dev/null"); }

 private:
  std::string name_;
  std::optional<Process> server_;
};

class ProgramStart : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.reachable()) << "no X display could be started";
    home_ = fs::temp_directory_path() / ("veilcaster-start-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_ / "Veilcaster");
  }
  void TearDown() override { fs::remove_all(home_); }

  std::vector<std::string> environment(const fs::path& config_home) const {
    return {"DISPLAY=" + display_.name(), "XDG_CONFIG_HOME=" + config_home.string(),
            "QT_QPA_PLATFORM=xcb",        "VEILCASTER_WINDOW_SIZE=1600x1000",
            "VEILCASTER_LOG=info",        "VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"};
  }

  // The program's visible window titled exactly `title` (the main window by default), once it
  // has opened within `timeout`. The search's pattern also matches other window names, so each
  // candidate's title is compared.
  std::string wait_for_window(const Process& program, std::chrono::milliseconds timeout,
                              const std::string& title = "Veilcaster") const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::istringstream ids(display_.x("xdotool search --onlyvisible --pid " + std::to_string(program.pid()) +
                                        " --name '" + title + "'"));
      for (std::string id; std::getline(ids, id);) {
        if (display_.x("xdotool getwindowname " + id) == title + "\n") return id;
      }
      std::this_thread::sleep_for(100ms);
    }
    return {};
  }

  // The wait status after "ctrl-q" in the focused window. Other programs on a shared display
  // may take the focus in between, so the keys are typed again if the program keeps running.
  std::optional<int> quit_with_ctrl_q(Process& program, const std::string& window) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
      display_.x("xdotool windowfocus --sync " + window);
      display_.x("xdotool key ctrl+q");
      if (auto status = program.wait_for(10s)) return status;
    }
    return std::nullopt;
  }

  // The window has the given size and is centred on the screen.
  void expect_centred(const std::string& window, int width, int height) const {
    const std::string screen = display_.x("xdotool getdisplaygeometry");
    int screen_width = 0, screen_height = 0;
    ASSERT_EQ(std::sscanf(screen.c_str(), "%d %d", &screen_width, &screen_height), 2);
    const std::string geometry = display_.x("xdotool getwindowgeometry " + window);
    EXPECT_THAT(geometry, HasSubstr("Geometry: " + std::to_string(width) + "x" + std::to_string(height)));
    EXPECT_THAT(geometry, HasSubstr("Position: " + std::to_string((screen_width - width) / 2) + "," +
                                    std::to_string((screen_height - height) / 2)));
  }

  // Whether, within 30 s, more than half of the points every 8 pixels along a row of the
  // window's picture (the row picked for the picture's size) turn from black to colour.
  bool turns_coloured(const std::string& window, const std::function<QLine(const QImage&)>& row) const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const fs::path shot = home_ / "window.png";
    while (std::chrono::steady_clock::now() < deadline) {
      display_.x("import -window " + window + " " + shot.string());
      QImage image(QString::fromStdString(shot.string()));
      if (!image.isNull()) {
        const QLine line = row(image);
        int coloured = 0;
        for (int x = line.x1(); x < line.x2(); x += 8) coloured += QColor(image.pixel(x, line.y1())).value() > 60;
        if (coloured > (line.x2() - line.x1()) / 8 / 2) return true;
      }
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }

  Display display_;
  fs::path home_;
};

TEST_F(ProgramStart, OpensTheWindowRunsTheEngineAndQuitsWithCtrlQ) {
  // Terms accepted, so no overlay darkens the preview.
  std::ofstream(home_ / "Veilcaster" / "settings.toml") << "source = \"TestPattern\"\naccepted_terms = 1\n";
  std::ofstream(home_ / "Veilcaster" / "veilcaster.log") << "left over from an earlier run\n";
  Process program({VEILCASTER_PROGRAM}, environment(home_), home_ / "output.txt");
  ASSERT_TRUE(program.started());

  const std::string window = wait_for_window(program, 20s);
  ASSERT_FALSE(window.empty()) << read_file(home_ / "output.txt");

  // The size comes from VEILCASTER_WINDOW_SIZE, centred on the screen.
  expect_centred(window, 1600, 1000);

  // The engine draws the test pattern: the middle of the preview panel turns from black to
  // colour. The panel lies between the 300-wide sources list and the 360-wide settings.
  EXPECT_TRUE(turns_coloured(window, [](const QImage& image) {
    const int y = 44 + (image.height() - 44) / 2;
    return QLine(8 + 300 + 8, y, image.width() - 8 - 360 - 8, y);
  })) << read_file(home_ / "Veilcaster" / "veilcaster.log");

  // The blackout hotkey works from anywhere on the desktop, whichever window has the focus.
  display_.x("xdotool key alt+shift+b");
  bool blacked_out = false;
  for (int i = 0; i < 50 && !blacked_out; ++i) {
    blacked_out = read_file(home_ / "Veilcaster" / "veilcaster.log").find("Hotkey: Blackout") != std::string::npos;
    if (!blacked_out) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(blacked_out) << read_file(home_ / "Veilcaster" / "veilcaster.log");

  const auto status = quit_with_ctrl_q(program, window);
  ASSERT_TRUE(status) << "ctrl-q did not end the program";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);

  // The log was emptied at the start and begins with the program's first record.
  const std::string log = read_file(home_ / "Veilcaster" / "veilcaster.log");
  EXPECT_THAT(log, MatchesRegex("\\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z INFO  veilcaster\\] "
                                "Veilcaster 0\\.1\\.14 \\(linux [a-z0-9_]+\\)\n.*"));
  EXPECT_THAT(log, testing::Not(HasSubstr("left over")));
  EXPECT_FALSE(fs::exists(home_ / "Veilcaster" / "crash.log"));
  // The start saved the settings with the running version.
  EXPECT_THAT(read_file(home_ / "Veilcaster" / "settings.toml"), HasSubstr("last_version = \"0.1.14\""));
}

TEST_F(ProgramStart, ProjectorVariableOpensTheOutputWindowWithThePicture) {
  std::ofstream(home_ / "Veilcaster" / "settings.toml") << "source = \"TestPattern\"\n";
  auto env = environment(home_);
  env.push_back("VEILCASTER_PROJECTOR=");  // present, even empty
  Process program({VEILCASTER_PROGRAM}, env, home_ / "output.txt");
  ASSERT_TRUE(program.started());
  ASSERT_FALSE(wait_for_window(program, 20s).empty()) << read_file(home_ / "output.txt");
  const std::string output = wait_for_window(program, 10s, "Veilcaster Output");
  ASSERT_FALSE(output.empty()) << read_file(home_ / "output.txt");

  expect_centred(output, 1280, 720);

  // The engine's picture fills it: the row at a third of its height turns coloured.
  EXPECT_TRUE(turns_coloured(output, [](const QImage& image) {
    return QLine(0, image.height() / 3, image.width(), image.height() / 3);
  })) << read_file(home_ / "Veilcaster" / "veilcaster.log");

  // Quit works from the output window too.
  const auto status = quit_with_ctrl_q(program, output);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(ProgramStart, WithoutAUsableAppFolderLogsToStandardError) {
  // The configuration folder is a regular file, so no application folder can be made in it.
  const fs::path not_a_folder = home_ / "file";
  std::ofstream(not_a_folder) << "x";
  Process program({VEILCASTER_PROGRAM}, environment(not_a_folder), home_ / "output.txt");
  ASSERT_TRUE(program.started());
  const std::string window = wait_for_window(program, 20s);
  ASSERT_FALSE(window.empty()) << read_file(home_ / "output.txt");
  const auto status = quit_with_ctrl_q(program, window);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_THAT(read_file(home_ / "output.txt"), HasSubstr("INFO  veilcaster] Veilcaster 0.1.14 (linux "));
}

TEST_F(ProgramStart, WithoutADisplayQtsReasonIsInTheLogAndTheCrashRecord) {
  std::string missing;
  for (int number = 9400; number < 9500 && missing.empty(); ++number) {
    if (!fs::exists("/tmp/.X" + std::to_string(number) + "-lock") &&
        !fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
      missing = ":" + std::to_string(number);
  }
  ASSERT_FALSE(missing.empty());
  auto env = environment(home_);
  env.push_back("DISPLAY=" + missing);
  std::erase_if(env, [&](const std::string& entry) { return entry == "DISPLAY=" + display_.name(); });
  Process program({VEILCASTER_PROGRAM}, env, home_ / "output.txt");
  ASSERT_TRUE(program.started());
  const auto status = program.wait_for(20s);
  ASSERT_TRUE(status) << "the program did not end without a display";
  ASSERT_TRUE(WIFSIGNALED(*status)) << read_file(home_ / "output.txt");
  EXPECT_EQ(WTERMSIG(*status), SIGABRT);

  // Qt's own words: the platform's warning as a record, its fatal message as the crash's reason.
  const std::string log = read_file(home_ / "Veilcaster" / "veilcaster.log");
  EXPECT_THAT(log, HasSubstr("WARN  qt] qt.qpa.xcb: could not connect to display " + missing + "\n")) << log;
  const std::string crash = read_file(home_ / "Veilcaster" / "crash.log");
  EXPECT_THAT(crash,
              HasSubstr("\nThis application failed to start because no Qt platform plugin could be initialized."))
      << crash;
  EXPECT_THAT(crash, HasSubstr("\nLetzte Qt-Warnung: qt.qpa.xcb: could not connect to display " + missing + "\n"));
  EXPECT_THAT(crash, testing::Not(HasSubstr("Signal 6")));
}

}  // namespace
}  // namespace veilcaster
