// Linux only: the environment holds bytes; a value is Unicode when it is valid UTF-8.
#include <cstdlib>

#include "environment.hpp"
#include "veilcaster/core/text.hpp"

namespace veilcaster::updater::platform {

std::optional<std::string> unicode_environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !core::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace veilcaster::updater::platform
