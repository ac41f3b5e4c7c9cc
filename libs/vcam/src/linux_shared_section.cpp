// Linux only: the shared frame section as a POSIX shared memory object.

#include "veilcaster/vcam/linux_shared_section.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::vcam {
namespace {

class PosixSharedSection final : public SharedSection {
 public:
  explicit PosixSharedSection(void* view) : view_(view) {}
  PosixSharedSection(const PosixSharedSection&) = delete;
  PosixSharedSection& operator=(const PosixSharedSection&) = delete;
  ~PosixSharedSection() override { munmap(view_, kSectionSize); }

  std::span<std::byte> bytes() override { return {static_cast<std::byte*>(view_), kSectionSize}; }

 private:
  void* view_;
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

}  // namespace veilcaster::vcam
