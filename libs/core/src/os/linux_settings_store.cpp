// Linux: the settings file through POSIX calls; rename(2) is the atomic replace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "settings/settings_store.hpp"
#include "veilcaster/core/unique_fd.hpp"

namespace veilcaster::core::settings_store {
namespace {

namespace fs = std::filesystem;

Error os_error(int code) { return Error(std::system_category().message(code)); }

// Makes a finished rename durable; a failure here changes nothing the next load would see.
void sync_folder(const fs::path& folder) {
  // The parent path of a bare file name is empty, so "." stands for the current folder.
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

// The flag in ReadFailure tells a file that does not exist from one that exists but cannot be
// read.
std::expected<std::string, ReadFailure> read_whole_file(const fs::path& file) {
  auto failure = [](int code) {
    return std::unexpected(ReadFailure{code == ENOENT || code == ENOTDIR, std::system_category().message(code)});
  };
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return failure(errno);
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return bytes;
    if (n < 0) {
      // A signal interrupted the call before any data was read, so it is simply repeated.
      if (errno == EINTR) continue;
      return failure(errno);
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// True when no write bit is set for anyone: 0444 counts, 0644 does not. A missing file or a folder
// gives false.
bool is_read_only_file(const fs::path& file) {
  // The mode bits are read rather than access(2), which says yes to root.
  struct stat info{};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// O_TRUNC empties an existing file at once, so a failure part way leaves it incomplete. Writing to
// a temporary name and calling replace_file after success keeps the old settings whole until then.
Status write_file_synced(const fs::path& file, std::string_view text) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(os_error(errno));
  while (!text.empty()) {
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    // write may accept fewer bytes than offered; the loop continues with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  if (::fsync(fd.get()) != 0) return fail(os_error(errno));
  // Some file systems report a failed write only on close, so its result counts too.
  if (fd.close() != 0) return fail(os_error(errno));
  return {};
}

Status replace_file(const fs::path& temporary, const fs::path& file) {
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(os_error(errno));
  sync_folder(file.parent_path());
  return {};
}

// A failure is ignored, including when the file is already gone.
void remove_file(const fs::path& file) { ::unlink(file.c_str()); }

}  // namespace veilcaster::core::settings_store
