#pragma once
// The program's embedded icons and brand mark, in their fixed order. They are part of the
// program's image; nothing is read from disk.

#include <optional>
#include <string_view>
#include <vector>

namespace veilcaster {

class Assets {
 public:
  // Every embedded name that begins with `prefix` (byte for byte), in table order.
  static std::vector<std::string_view> list(std::string_view prefix);
  // The bytes of the file named exactly `path`; nullopt when there is none.
  static std::optional<std::string_view> load(std::string_view path);
};

}  // namespace veilcaster
