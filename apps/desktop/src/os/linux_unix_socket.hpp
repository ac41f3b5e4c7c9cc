#pragma once
// A connected Unix stream socket with deadline-bound reads and writes. Linux only.

#include <filesystem>
#include <span>
#include <string_view>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"

namespace veilcaster::discord {

class UnixSocket {
 public:
  // Connects without waiting: a socket nobody listens on fails at once.
  static core::Result<UnixSocket> connect(const std::filesystem::path& path);

  UnixSocket(UnixSocket&& other) noexcept;
  UnixSocket& operator=(UnixSocket&& other) noexcept;
  UnixSocket(const UnixSocket&) = delete;
  UnixSocket& operator=(const UnixSocket&) = delete;
  ~UnixSocket();

  // Sends every byte before the deadline. A peer that has gone gives an error, never SIGPIPE.
  core::Status send_all(std::string_view bytes, core::TimePoint deadline);
  // Fills `out` completely before the deadline; the peer closing first is an error.
  core::Status read_exact(std::span<char> out, core::TimePoint deadline);

 private:
  explicit UnixSocket(int fd) : fd_(fd) {}
  core::Status wait_for(short events, core::TimePoint deadline);

  int fd_ = -1;
};

}  // namespace veilcaster::discord
