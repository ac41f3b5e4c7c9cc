#pragma once
// A file opened for writing, closed when released.

#include <cstdint>
#include <filesystem>
#include <span>

#include "veilcaster/core/error.hpp"

namespace veilcaster::updater {

class OutputFile {
 public:
  // Creates or truncates the file, for its owner only; a link in its place is refused.
  static core::Result<OutputFile> create(const std::filesystem::path& path);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile();

  core::Status write_all(std::span<const char> bytes);
  core::Status close();

 private:
  // The system's descriptor or handle; -1 (also Windows' invalid handle value) when closed.
  explicit OutputFile(std::intptr_t native) : native_(native) {}
  std::intptr_t native_ = -1;
};

}  // namespace veilcaster::updater
