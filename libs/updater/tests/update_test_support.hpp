#pragma once
// Helpers of the updater tests: a temporary folder that is removed when the test ends, and file
// texts.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "scoped_env.hpp"

namespace veilcaster::updater::test {

using detect::testing::ScopedEnv;

// A fresh folder that TMPDIR points at while it lives.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vc-updater-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    tmpdir_.emplace("TMPDIR", path_.string());
  }
  ~TempFolder() {
    tmpdir_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<ScopedEnv> tmpdir_;
};

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace veilcaster::updater::test
