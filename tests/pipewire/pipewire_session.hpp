#pragma once
// A PipeWire server with WirePlumber of the test's own, for a private runtime folder, and the
// processes the tests run against it (pw-dump, gst-launch-1.0). The session bus they need comes
// from dbus-run-session, which CTest starts the test program under.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veilcaster::testing {

// A child process, killed (SIGKILL) and reaped when it goes unless it was waited for.
class ChildProcess {
 public:
  // Starts `argv` with stdout and stderr into `output`. Nullopt when it cannot be started.
  static std::optional<ChildProcess> spawn(const std::vector<std::string>& argv, const std::filesystem::path& output);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;  // the replaced child is killed
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Its exit code, or nullopt when it was still running at the deadline (it is then killed) or
  // ended by a signal.
  std::optional<int> wait(std::chrono::milliseconds limit);
  void kill_now();
  bool running();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

// Runs `argv` to its end (at most `limit`) and returns what it wrote, or nullopt when it failed
// or timed out.
std::optional<std::string> run_and_read(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

class PipeWireSession {
 public:
  // Why this machine cannot run the server and the client, or nullopt when it can.
  static std::optional<std::string> unavailable_reason();

  // Makes the private runtime folder and points this process (and its children) at it.
  PipeWireSession();
  PipeWireSession(const PipeWireSession&) = delete;
  PipeWireSession& operator=(const PipeWireSession&) = delete;
  ~PipeWireSession();

  // Starts pipewire and wireplumber and waits until both answer. False (with `why`) otherwise.
  bool start(std::string& why);
  // Ends both at once, as a crash would.
  void kill_server();

  const std::filesystem::path& folder() const { return folder_; }

  // Whether a node of this name is in the graph now.
  bool has_node(const std::string& node_name);
  // The node's media class, role and description, one a line, as the graph lists them.
  std::optional<std::string> node_identity(const std::string& node_name);
  // Waits until has_node gives `present`.
  bool wait_for_node(const std::string& node_name, bool present, std::chrono::seconds limit);

 private:
  std::filesystem::path folder_;
  std::optional<ChildProcess> pipewire_;
  std::optional<ChildProcess> wireplumber_;
  int starts_ = 0;
};

}  // namespace veilcaster::testing
