#pragma once
// A file opened for writing, closed when released.

#include <filesystem>
#include <span>

#include "veilcaster/core/error.hpp"

namespace veilcaster::updater {

class OutputFile {
 public:
  // Creates or truncates the file (mode 0600; a link in its place is refused).
  static core::Result<OutputFile> create(const std::filesystem::path& path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  core::Status write_all(std::span<const char> bytes);
  core::Status close();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace veilcaster::updater
