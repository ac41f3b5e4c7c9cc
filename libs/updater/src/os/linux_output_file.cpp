// Linux only: the installer file through open/write.
#include "output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace veilcaster::updater {
namespace {

// Writes a file through a raw descriptor that one OutputFile owns at a time. create opens and
// empties it, write_all may run repeatedly, and close ends it and reports an error that the
// destructor would drop. A negative native_ means nothing is open.
std::unexpected<core::Error> system_failure() {
  return core::fail(std::error_code(errno, std::system_category()).message());
}

}  // namespace

core::Result<OutputFile> OutputFile::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return system_failure();
  return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : native_(std::exchange(other.native_, -1)) {}

OutputFile::~OutputFile() {
  if (native_ >= 0) ::close(static_cast<int>(native_));
}

core::Status OutputFile::write_all(std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_failure();
    }
    // write may take fewer bytes than offered: of 100 bytes with 60 taken, the next round offers
    // the last 40.
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

core::Status OutputFile::close() {
  // The descriptor is given up before ::close runs, so even after a failure the destructor cannot
  // close it again.
  const auto fd = static_cast<int>(std::exchange(native_, -1));
  if (fd >= 0 && ::close(fd) != 0) return system_failure();
  return {};
}

}  // namespace veilcaster::updater
