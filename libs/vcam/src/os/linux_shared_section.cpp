// Linux only: the shared frame section as a POSIX shared memory object.

#include "veilcaster/vcam/os/linux_shared_section.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::vcam {
namespace {

class PosixSharedSection final : public SharedSection {
 public:
  // A non-empty `owned_name` is unlinked when the mapping goes.
  explicit PosixSharedSection(void* view, std::string owned_name = {})
      : view_(view), owned_name_(std::move(owned_name)) {}
  PosixSharedSection(const PosixSharedSection&) = delete;
  PosixSharedSection& operator=(const PosixSharedSection&) = delete;
  ~PosixSharedSection() override {
    munmap(view_, kSectionSize);
    if (!owned_name_.empty()) shm_unlink(owned_name_.c_str());
  }

  std::span<std::byte> bytes() override { return {static_cast<std::byte*>(view_), kSectionSize}; }

 private:
  void* view_;
  std::string owned_name_;
};

// Closes a descriptor when it leaves scope.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

std::unique_ptr<SharedSection> open_posix_shared_section(const std::string& name) {
  // No O_CREAT: the camera library's side owns the object. shm_open sets close-on-exec.
  const FdCloser fd{shm_open(name.c_str(), O_RDWR, 0)};
  if (fd.fd < 0) return nullptr;

  struct stat info{};
  if (fstat(fd.fd, &info) != 0 || info.st_size < static_cast<off_t>(kSectionSize)) return nullptr;

  void* view = mmap(nullptr, kSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
  if (view == MAP_FAILED) return nullptr;
  // The mapping keeps the object alive; the descriptor is not needed past this point.
  return std::make_unique<PosixSharedSection>(view);
}

std::unique_ptr<SharedSection> create_posix_shared_section(const std::string& name, std::string& error) {
  const auto system_error = [&] {
    error = std::strerror(errno);  // NOLINT(concurrency-mt-unsafe): glibc returns a thread-local text
    return nullptr;
  };
  const FdCloser fd{shm_open(name.c_str(), O_RDWR | O_CREAT, 0600)};
  if (fd.fd < 0) return system_error();

  struct stat info{};
  if (fstat(fd.fd, &info) != 0) return system_error();
  // An object of another user could be read or replaced by that user: never serve from it.
  if (info.st_uid != geteuid()) {
    errno = EPERM;
    return system_error();
  }
  if (info.st_size < static_cast<off_t>(kSectionSize) && ftruncate(fd.fd, static_cast<off_t>(kSectionSize)) != 0) {
    return system_error();
  }
  void* view = mmap(nullptr, kSectionSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.fd, 0);
  if (view == MAP_FAILED) return system_error();
  auto section = std::make_unique<PosixSharedSection>(view, name);
  init_shared_header(section->bytes());
  return section;
}

}  // namespace veilcaster::vcam
