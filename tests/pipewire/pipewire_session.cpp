/*
 * Runs a private PipeWire server with WirePlumber in a temporary folder and queries it through
 * command-line tools. Queries go through run_and_read, which spawns a program with its output sent
 * to a file, waits for it up to a limit and reads the file back. The PipeWireSession constructor
 * changes the environment of the whole process, and spawned children inherit it, so the session
 * must exist before anything that should reach its server is started. ChildProcess owns one
 * process id at a time and kills and reaps the process when it is dropped.
 */
#include "pipewire_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace veilcaster::testing {
namespace {

using namespace std::chrono_literals;

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  // Without PATH two standard folders are searched, while a PATH that is set but empty yields no
  // folders and so false.
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// A file that cannot be opened reads as an empty string, so start can append a log to its message
// unchecked.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::optional<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv,
                                                const std::filesystem::path& output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Actions run in the child in the order added, so descriptor 1 is already the file when 2
  // becomes its copy. Sharing one open file keeps the two streams from overwriting each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow from argv, which must name at least the program, and the list has to end
  // with a null pointer.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int result = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return std::nullopt;
  return ChildProcess(pid);
}

// A pid of 0 means no process is owned, so the moved-from object kills nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The old child must go before its pid is overwritten, or nothing could reap it any more.
    kill_now();
    pid_ = std::exchange(other.pid_, 0);
  }
  return *this;
}

ChildProcess::~ChildProcess() { kill_now(); }

void ChildProcess::kill_now() {
  // Needed for more than speed: kill with pid 0 would signal this whole process group.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

// Asking has a side effect: an ended child is reaped here and its exit code dropped, so a later
// wait returns nullopt.
bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = 0;
    return false;
  }
  return true;
}

// Polls every 20 ms because waitpid has no timeout of its own. The child is checked before the
// clock, so even a limit of zero returns the code of a child that has already ended.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = 0;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(20ms);
  }
  kill_now();
  return std::nullopt;
}

// The output goes to a file and not a pipe, so a child that writes a lot cannot block while wait
// is polling. The text includes stderr.
std::optional<std::string> run_and_read(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  char name[] = "/tmp/veilcaster-run-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return std::nullopt;
  close(fd);
  const std::filesystem::path output(name);
  std::optional<std::string> text;
  if (auto child = ChildProcess::spawn(argv, output)) {
    // An empty optional never equals 0, so a timeout or a death by signal leaves text unset, just
    // as a nonzero exit code does.
    if (child->wait(limit) == 0) text = read_file(output);
  }
  std::filesystem::remove(output);
  return text;
}

std::optional<std::string> PipeWireSession::unavailable_reason() {
  for (const char* program : {"pipewire", "wireplumber", "pw-dump", "jq", "gst-launch-1.0", "gst-inspect-1.0"}) {
    if (!on_path(program)) return std::string(program) + " is not installed (scripts/setup.sh installs it)";
  }
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return std::string("no session bus: run under dbus-run-session");
  if (!run_and_read({"gst-inspect-1.0", "pipewiresrc"}, 60s)) {
    return std::string("GStreamer has no pipewiresrc (gstreamer1.0-pipewire)");
  }
  return std::nullopt;
}

PipeWireSession::PipeWireSession() {
  char name[] = "/tmp/veilcaster-pipewire-XXXXXX";
  if (mkdtemp(name)) folder_ = name;
  // Every PipeWire client of this process and its children finds our server, and only ours.
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  // Either variable would lead clients past XDG_RUNTIME_DIR to another server.
  unsetenv("PIPEWIRE_RUNTIME_DIR");
  unsetenv("PIPEWIRE_REMOTE");
  setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
}

PipeWireSession::~PipeWireSession() {
  // The processes keep their socket and logs in the folder, so they end before it is removed.
  kill_server();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// Both waits share one 60-second deadline, so a slow pipewire leaves less time for wireplumber.
// Call kill_server before starting again, because the new process is spawned before the assignment
// kills the old one.
bool PipeWireSession::start(std::string& why) {
  ++starts_;
  const auto log = [&](const char* what) {
    return folder_ / (std::string(what) + "-" + std::to_string(starts_) + ".log");
  };
  pipewire_ = ChildProcess::spawn({"pipewire"}, log("pipewire"));
  if (!pipewire_) {
    why = "pipewire did not start";
    return false;
  }
  // The server is up once its socket takes a client's round trip.
  const auto end = std::chrono::steady_clock::now() + 60s;
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < end && pipewire_->running()) {
    // A killed server can leave its socket file behind, so the file alone proves nothing; pw-dump
    // must also exit with 0.
    answered = std::filesystem::exists(folder_ / "pipewire-0") && run_and_read({"pw-dump", "-N"}, 30s).has_value();
    if (!answered) std::this_thread::sleep_for(100ms);
  }
  if (!answered) {
    why = "pipewire did not answer: " + read_file(log("pipewire"));
    return false;
  }
  wireplumber_ = ChildProcess::spawn({"wireplumber"}, log("wireplumber"));
  if (!wireplumber_) {
    why = "wireplumber did not start";
    return false;
  }
  // WirePlumber is ready once its client is in the graph.
  while (std::chrono::steady_clock::now() < end && wireplumber_->running()) {
    auto dump = run_and_read({"pw-dump", "-N"}, 30s);
    if (dump && dump->find("\"WirePlumber\"") != std::string::npos) return true;
    std::this_thread::sleep_for(100ms);
  }
  why = "wireplumber did not connect: " + read_file(log("wireplumber"));
  return false;
}

void PipeWireSession::kill_server() {
  if (pipewire_) pipewire_->kill_now();
  if (wireplumber_) wireplumber_->kill_now();
  pipewire_.reset();
  wireplumber_.reset();
}

// A dump that fails or times out also gives false, so false does not prove that the server is up.
// The search relies on the exact spacing of pw-dump's text, and -N keeps colour codes out of it.
bool PipeWireSession::has_node(const std::string& node_name) {
  auto dump = run_and_read({"pw-dump", "-N"}, 30s);
  return dump && dump->find("\"node.name\": \"" + node_name + "\"") != std::string::npos;
}

// The exit code is that of jq, the last in the pipe, so an unknown node gives an empty string and
// not nullopt. A property the node lacks is printed as null.
std::optional<std::string> PipeWireSession::node_identity(const std::string& node_name) {
  // The node name is ours (no quote or backslash), so it goes into the filter as it is.
  return run_and_read({"sh", "-c",
                       "pw-dump -N | jq -r '.[] | select(.info.props[\"node.name\"] == \"" + node_name +
                           "\") | .info.props | .[\"media.class\"], .[\"media.role\"], .[\"node.description\"]'"},
                      30s);
}

bool PipeWireSession::wait_for_node(const std::string& node_name, bool present, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (has_node(node_name) == present) return true;
    std::this_thread::sleep_for(100ms);
  }
  // One last look counts a change that came during the final sleep, and makes a zero limit check
  // once.
  return has_node(node_name) == present;
}

}  // namespace veilcaster::testing
