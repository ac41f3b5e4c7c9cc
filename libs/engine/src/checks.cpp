#include "checks.hpp"

#include <cstdlib>

namespace veilcaster::engine {

const std::vector<std::string>& system_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found;
    for (const char* variable : {"COMPUTERNAME", "USERNAME", "USER"}) {
      const char* value = std::getenv(variable);
      if (value == nullptr || *value == '\0') continue;
      std::string name(value);
      bool seen = false;
      for (const auto& existing : found) seen = seen || existing == name;
      if (!seen) found.push_back(std::move(name));
    }
    return found;
  }();
  return names;
}

bool text_has_work(const core::Settings& settings) {
  if (!settings.text_guard) return false;
  if (settings.text_emails || settings.text_phones) return true;
  for (const auto& term : settings.text_terms)
    if (!term.empty()) return true;
  return settings.text_system_names && !system_names().empty();
}

std::uint32_t text_size_limit(core::Model model) { return 1280 + 320 * static_cast<std::uint32_t>(model); }

}  // namespace veilcaster::engine
