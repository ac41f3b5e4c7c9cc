/*
 * Decides the interface language and keeps it in one atomic that any thread may read. An explicit
 * setting wins; after it come VEILCASTER_LANG, a `language` file beside the executable, the
 * system's list and finally English. The three sources between the setting and English go through
 * parse_language_code, so a name it does not know counts as no answer and the next source is
 * asked. Until init_language has run, English is current.
 */
#include "veilcaster/core/language.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/text.hpp"

namespace veilcaster::core {
namespace {

// A single byte written by the UI thread and read by any thread; nothing else is ordered by it.
std::atomic<Language> current{Language::English};
static_assert(std::atomic<Language>::is_always_lock_free);

std::optional<Language> from_environment() {
  const char* value = std::getenv("VEILCASTER_LANG");
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return parse_language_code(value);
}

std::optional<Language> from_language_file(const std::optional<std::filesystem::path>& folder) {
  if (!folder) return std::nullopt;
  std::ifstream file(*folder / "language", std::ios::binary);
  if (!file) return std::nullopt;
  std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad() || !is_valid_utf8(content)) return std::nullopt;
  return parse_language_code(content);
}

// Takes the first name that parses, so an unsupported favourite gives way to the next: {"it",
// "fr-FR"} yields French.
std::optional<Language> from_system() {
  for (const auto& name : platform::preferred_ui_languages()) {
    if (auto language = parse_language_code(name)) return language;
  }
  return std::nullopt;
}

Language choose(Language setting, const std::optional<std::filesystem::path>& executable_folder) {
  if (setting != Language::Auto) return setting;
  if (auto language = from_environment()) return *language;
  if (auto language = from_language_file(executable_folder)) return *language;
  if (auto language = from_system()) return *language;
  return Language::English;
}

std::optional<std::filesystem::path> executable_folder() {
  auto path = platform::executable_path();
  if (!path) return std::nullopt;
  return path->parent_path();
}

// Matched on the language part alone, so "pt-PT" also yields Brazilian Portuguese. Chinese is
// absent because its script or region matters too.
constexpr std::array<std::pair<std::string_view, Language>, 9> primary_subtags{{
    {"en", Language::English},
    {"de", Language::German},
    {"es", Language::Spanish},
    {"fr", Language::French},
    {"pt", Language::PortugueseBr},
    {"tr", Language::Turkish},
    {"ar", Language::Arabic},
    {"hi", Language::Hindi},
    {"ja", Language::Japanese},
}};

// Indexed by the Language value, so the order must follow the enum. Slots 0 and 1, Auto and
// English, are empty.
constexpr std::array<std::string_view, 12> codes{"",   "",   "de", "es", "fr",    "pt-BR",
                                                 "tr", "ar", "hi", "ja", "zh-CN", "zh-TW"};

}  // namespace

Language current_language() { return current.load(std::memory_order_relaxed); }

void init_language(Language setting) { init_language(setting, executable_folder()); }

void init_language(Language setting, const std::optional<std::filesystem::path>& executable_folder) {
  current.store(choose(setting, executable_folder), std::memory_order_relaxed);
}

// Accepts both locale and tag spellings. "zh_Hant_HK.UTF-8" becomes "zh-hant-hk.utf-8", its
// primary part is "zh", and the mark "hant" selects Traditional. "C" is refused because its
// primary part is not two letters long.
std::optional<Language> parse_language_code(std::string_view code) {
  std::string normal = ascii_lowercase(trim_white_space(code));
  std::replace(normal.begin(), normal.end(), '_', '-');
  const std::string_view text = normal;
  const std::string_view primary = text.substr(0, text.find_first_of("-.@"));
  if (primary.size() != 2) return std::nullopt;
  if (primary == "zh") {
    // One script or region mark is enough for Traditional; plain "zh" and "zh-CN" match none and
    // become Simplified.
    for (std::string_view mark : {"hant", "-tw", "-hk", "-mo"}) {
      if (text.find(mark) != std::string_view::npos) return Language::ChineseTraditional;
    }
    return Language::ChineseSimplified;
  }
  for (const auto& [subtag, language] : primary_subtags) {
    if (subtag == primary) return language;
  }
  return std::nullopt;
}

std::string_view language_code(Language language) {
  const auto index = static_cast<std::size_t>(std::to_underlying(language));
  return index < codes.size() ? codes[index] : std::string_view{};
}

}  // namespace veilcaster::core
