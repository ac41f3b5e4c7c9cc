#pragma once
// A newer release that the update server offers, with everything its download needs.

#include <cstdint>
#include <optional>
#include <string>

namespace veilcaster::updater {

struct UpdateInfo {
  std::string version{};  // as the manifest writes it
  std::string notes{};
  std::string page{};  // the release's web page
  std::string name{};  // the installer's file name
  std::string url{};   // the installer's address
  std::optional<std::string> sha256{};  // lower-case hexadecimal digest
  std::uint64_t size = 0;
  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

}  // namespace veilcaster::updater
