#pragma once
// A stand-in for the local Discord client: a real Unix socket server at
// "<dir>/discord-ipc-<slot>" that records every frame it reads and answers through a script.
// Connections are served one after the other, as the presence thread makes them.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "discord/ipc_frame.hpp"

namespace veilcaster::discord::testing {

using nlohmann::json;

// A private folder under /tmp (short enough for a socket path), removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::string pattern = "/tmp/vc-presence-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ReceivedFrame {
  int connection;  // 1 for the first connection the peer accepted
  std::uint32_t opcode;
  json body;
};

// What the peer does with one frame: the bytes it writes back, then whether it hangs up.
struct Answer {
  std::string bytes;
  bool hang_up = false;
};

inline std::string frame_bytes(Opcode opcode, const json& body) { return encode_frame(opcode, body.dump()); }

// The client's usual answers: READY to a handshake, a plain reply carrying the nonce to a request.
inline Answer usual_answer(const ReceivedFrame& frame) {
  if (frame.opcode == static_cast<std::uint32_t>(Opcode::Handshake)) {
    return {
        frame_bytes(Opcode::Frame, {{"cmd", "DISPATCH"}, {"evt", "READY"}, {"data", {{"v", 1}}}, {"nonce", nullptr}})};
  }
  return {frame_bytes(Opcode::Frame, {{"cmd", frame.body.value("cmd", "")},
                                      {"evt", nullptr},
                                      {"data", json::object()},
                                      {"nonce", frame.body.value("nonce", "")}})};
}

class FakeDiscord {
 public:
  using Script = std::function<Answer(const ReceivedFrame&)>;

  explicit FakeDiscord(const std::filesystem::path& dir, int slot = 0, Script script = usual_answer)
      : script_(std::move(script)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (dir / ("discord-ipc-" + std::to_string(slot))).native();
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0 || ::pipe(stop_pipe_) != 0) {
      throw std::runtime_error("fake Discord socket");
    }
    path_ = path;
    server_ = std::thread([this] { serve(); });
  }

  ~FakeDiscord() {
    (void)::write(stop_pipe_[1], "x", 1);
    server_.join();
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    ::unlink(path_.c_str());
  }
  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  // Waits (up to a generous deadline) until `count` frames have arrived; returns all so far.
  std::vector<ReceivedFrame> wait_for_frames(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kDeadline, [&] { return frames_.size() >= count; });
    return frames_;
  }
  // Waits until the client has closed `count` connections; returns how many it closed.
  int wait_for_closed(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kDeadline, [&] { return closed_by_client_ >= count; });
    return closed_by_client_;
  }
  std::vector<ReceivedFrame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  int connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }

 private:
  static constexpr auto kDeadline = std::chrono::seconds(10);

  // Waits for the stop pipe or `fd`; false when asked to stop.
  bool wait_readable(int fd) {
    std::array<pollfd, 2> entries{{{stop_pipe_[0], POLLIN, 0}, {fd, POLLIN, 0}}};
    while (::poll(entries.data(), entries.size(), -1) < 0) {
    }
    return (entries[0].revents & POLLIN) == 0;
  }

  bool read_exact(int fd, char* out, std::size_t size) {
    while (size > 0) {
      if (!wait_readable(fd)) return false;
      const ssize_t got = ::recv(fd, out, size, 0);
      if (got <= 0) return false;
      out += got;
      size -= static_cast<std::size_t>(got);
    }
    return true;
  }

  void serve() {
    while (wait_readable(listener_)) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int connection = 0;
      {
        std::lock_guard lock(mutex_);
        connection = ++connections_;
      }
      serve_connection(fd, connection);
      ::close(fd);
    }
  }

  void serve_connection(int fd, int connection) {
    for (;;) {
      std::array<char, 8> header{};
      if (!read_exact(fd, header.data(), header.size())) break;
      std::uint32_t opcode = 0;
      std::uint32_t length = 0;
      std::memcpy(&opcode, header.data(), 4);  // this machine is little-endian, as the format
      std::memcpy(&length, header.data() + 4, 4);
      std::string payload(length, '\0');
      if (!read_exact(fd, payload.data(), payload.size())) break;

      ReceivedFrame frame{connection, opcode, json::parse(payload, nullptr, false)};
      {
        std::lock_guard lock(mutex_);
        frames_.push_back(frame);
      }
      changed_.notify_all();
      const Answer answer = script_(frame);
      (void)::send(fd, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
      if (answer.hang_up) return;
    }
    {
      std::lock_guard lock(mutex_);
      ++closed_by_client_;
    }
    changed_.notify_all();
  }

  Script script_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::string path_;
  std::thread server_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedFrame> frames_;
  int connections_ = 0;
  int closed_by_client_ = 0;
};

// Points $XDG_RUNTIME_DIR (and $TMPDIR) at a folder for the life of the object.
class ScopedSocketDir {
 public:
  explicit ScopedSocketDir(const std::filesystem::path& dir) {
    for (auto& [name, old] : saved_) {
      if (const char* value = std::getenv(name)) old = value;
      ::setenv(name, dir.c_str(), 1);
    }
  }
  ~ScopedSocketDir() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name, old->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }
  ScopedSocketDir(const ScopedSocketDir&) = delete;
  ScopedSocketDir& operator=(const ScopedSocketDir&) = delete;

 private:
  std::array<std::pair<const char*, std::optional<std::string>>, 2> saved_{
      {{"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", std::nullopt}}};
};

}  // namespace veilcaster::discord::testing
