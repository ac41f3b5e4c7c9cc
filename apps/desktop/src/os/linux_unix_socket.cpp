// Linux only: AF_UNIX stream sockets through poll(2).
#include "os/linux_unix_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace veilcaster::discord {
namespace {

// Reads errno, so it has to be called before anything else can overwrite it.
core::Error system_error(std::string_view what) {
  return core::Error(std::system_category().message(errno)).context(std::string(what));
}

}  // namespace

core::Result<UnixSocket> UnixSocket::connect(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The equal case is refused too, because the copy below includes the terminating NUL.
  if (text.size() >= sizeof(address.sun_path)) return core::fail("Socket-Pfad zu lang");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return core::fail(system_error("Socket"));
  // From here on the object owns the descriptor, so the failure return below closes it as well.
  UnixSocket socket(fd);
  // A Unix socket connects at once or not at all; a full backlog (EAGAIN) counts as not at all.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // The error is built before `socket` is destroyed, so closing the descriptor cannot change the
    // errno reported.
    return core::fail(system_error("Verbinden"));
  }
  return socket;
}

UnixSocket::UnixSocket(UnixSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UnixSocket& UnixSocket::operator=(UnixSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UnixSocket::~UnixSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// Success means only that poll reported something, which may be an error or hang-up; the caller's
// next send or receive finds out which.
core::Status UnixSocket::wait_for(short events, core::TimePoint deadline) {
  for (;;) {
    // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as a timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        core::saturating_elapsed(core::SteadyClock::now(), deadline));
    if (left.count() <= 0) return core::fail("Zeitüberschreitung");
    pollfd entry{fd_, events, 0};
    // The cap keeps the value within an int. A longer wait takes several rounds: 150 s becomes 60,
    // 60 and 30.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return core::fail(system_error("poll"));
  }
}

// Sends first and waits only when the socket's buffer is full, so the deadline is looked at only
// then. After a failure, part of the bytes may already be sent.
core::Status UnixSocket::send_all(std::string_view bytes, core::TimePoint deadline) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto ready = wait_for(POLLOUT, deadline); !ready) return ready;
      continue;
    }
    return core::fail(system_error("Senden"));
  }
  return {};
}

// An empty `out` succeeds without touching the socket; after a failure, `out` may be partly
// filled.
core::Status UnixSocket::read_exact(std::span<char> out, core::TimePoint deadline) {
  while (!out.empty()) {
    const ssize_t got = ::recv(fd_, out.data(), out.size(), 0);
    if (got > 0) {
      out = out.subspan(static_cast<std::size_t>(got));
      continue;
    }
    // Zero means end of stream here, since the loop never asks for zero bytes.
    if (got == 0) return core::fail("Verbindung geschlossen");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (auto ready = wait_for(POLLIN, deadline); !ready) return ready;
      continue;
    }
    return core::fail(system_error("Empfangen"));
  }
  return {};
}

}  // namespace veilcaster::discord
