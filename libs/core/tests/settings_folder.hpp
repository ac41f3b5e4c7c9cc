#pragma once
// What the settings file tests of both systems share: a folder of the test's own (made by the
// derived fixture's SetUp, in its system's way) holding the Veilcaster folder and its files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace veilcaster::core {

inline std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

class SettingsFolder : public testing::Test {
 protected:
  std::filesystem::path folder() const { return base_ / "Veilcaster"; }
  std::filesystem::path file() const { return folder() / "settings.toml"; }
  std::filesystem::path temporary() const { return folder() / "settings.toml.tmp"; }
  std::filesystem::path backup() const { return folder() / "settings.toml.bad"; }

  std::filesystem::path base_;
};

}  // namespace veilcaster::core
