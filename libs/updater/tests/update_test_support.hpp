#pragma once
// Helpers of the updater tests: a temporary folder that is removed when the test ends, file
// texts and a signature check that answers as told.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scoped_env.hpp"
#include "veilcaster/updater/installer.hpp"

namespace veilcaster::updater::test {

using detect::testing::ScopedEnv;

// A fresh folder that the system reports as the temporary folder while it lives.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    do {
      path_ = base / ("vc-updater-test-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
#ifdef _WIN32
    temp_.emplace("TMP", path_.string());
#else
    temp_.emplace("TMPDIR", path_.string());
#endif
  }
  ~TempFolder() {
    temp_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<ScopedEnv> temp_;
};

// Says "signed" for the paths it is given.
class Signatures final : public SignatureCheck {
 public:
  explicit Signatures(std::vector<std::string> signed_paths) : signed_(std::move(signed_paths)) {}
  bool is_signed(const std::string& path) const override {
    return std::find(signed_.begin(), signed_.end(), path) != signed_.end();
  }

 private:
  std::vector<std::string> signed_;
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
