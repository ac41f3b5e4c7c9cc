/*
 * Turns interface texts into the current language. English and German come straight from the
 * arguments of tr, while the other languages are looked up by their English text in a table parsed
 * from the compiled catalogue on first use. A text missing from the table is shown in English. The
 * label and language names below rest on tables whose order must match their enums.
 */
#include "veilcaster/core/translation.hpp"

#include <array>
#include <mutex>
#include <utility>

#include "catalogues.hpp"
#include "veilcaster/core/language.hpp"
#include "veilcaster/core/text.hpp"

namespace veilcaster::core {
namespace {

constexpr auto first_catalogue = std::to_underlying(Language::Spanish);
constexpr auto last_catalogue = std::to_underlying(Language::ChineseTraditional);

// Built on the first lookup in its language and never changed after, so readers need no lock.
struct CatalogueMap {
  std::once_flag built;
  TranslationTable table;
};

// The language must lie between Spanish and ChineseTraditional, which tr checks first; any other
// value would index outside the array. Threads racing for the first lookup wait in call_once until
// the table is complete.
const TranslationTable& catalogue_map(Language language) {
  static std::array<CatalogueMap, last_catalogue - first_catalogue + 1> maps;
  auto& map = maps[std::to_underlying(language) - first_catalogue];
  std::call_once(map.built, [&] { map.table = parse_translation_table(catalogue_text(language)); });
  return map.table;
}

struct TextPair {
  std::string_view en;
  std::string_view de;
};

// Indexed by the Label value; a new label needs its pair at the same position.
constexpr std::array<TextPair, label_count> label_names{{
    {"Genitals (covered)", "Genitalien (bedeckt)"},
    {"Face (female)", "Gesicht (weiblich)"},
    {"Buttocks", "Gesäß"},
    {"Breasts", "Brüste"},
    {"Genitals (female)", "Genitalien (weiblich)"},
    {"Chest (male)", "Brust (männlich)"},
    {"Anus", "Anus"},
    {"Feet", "Füße"},
    {"Belly (covered)", "Bauch (bedeckt)"},
    {"Feet (covered)", "Füße (bedeckt)"},
    {"Armpits (covered)", "Achseln (bedeckt)"},
    {"Armpits", "Achseln"},
    {"Face (male)", "Gesicht (männlich)"},
    {"Belly", "Bauch"},
    {"Genitals (male)", "Genitalien (männlich)"},
    {"Anus (covered)", "Anus (bedeckt)"},
    {"Breasts (covered)", "Brüste (bedeckt)"},
    {"Buttocks (covered)", "Gesäß (bedeckt)"},
}};

// Starts at English, whose value is 1, as Auto has no name here.
constexpr std::array<std::string_view, 11> own_language_names{
    "English", "Deutsch", "Español",  "Français", "Português (Brasil)", "Türkçe", "العربية",
    "हिन्दी",   "日本語",  "简体中文", "繁體中文"};

}  // namespace

// The result can be `en` or `de` itself, so the caller's text must outlive it.
std::string_view tr(std::string_view en, std::string_view de) {
  const Language language = current_language();
  if (language == Language::German) return de;
  const auto value = std::to_underlying(language);
  if (value < first_catalogue || value > last_catalogue) return en;
  const auto& table = catalogue_map(language);
  const auto hit = table.find(en);
  return hit != table.end() ? hit->second : en;
}

// Each entry is a line with the English text, a tab and the translation. Lines without a tab are
// skipped, a later duplicate replaces an earlier one, and further tabs stay in the translation.
TranslationTable parse_translation_table(std::string_view text) {
  TranslationTable table;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still parsed; emptying `text` then ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim_white_space(line).empty() || line.starts_with('#')) continue;
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    table.insert_or_assign(line.substr(0, tab), line.substr(tab + 1));
  }
  return table;
}

// Fills each "{}" from left to right: "{} of {}" with "3" and "7" gives "3 of 7". Surplus
// placeholders stay as they are and surplus values are dropped. Inserted values are not scanned
// again, so a "{}" inside one is kept.
std::string fill_placeholders(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size());
  auto value = values.begin();
  while (true) {
    const auto mark = value == values.end() ? std::string_view::npos : text.find("{}");
    if (mark == std::string_view::npos) break;
    out.append(text.substr(0, mark)).append(*value++);
    text.remove_prefix(mark + 2);
  }
  out.append(text);
  return out;
}

std::string_view display_name(Label label) {
  auto index = static_cast<std::size_t>(std::to_underlying(label));
  if (index >= label_names.size()) index = 0;
  return tr(label_names[index].en, label_names[index].de);
}

std::string_view language_name(Language language) {
  if (language == Language::Auto) return tr("System", "System");
  // German has value 2 and so takes entry 1, "Deutsch". Auto had to be answered above, since 0
  // minus 1 wraps to a huge index.
  const auto index = static_cast<std::size_t>(std::to_underlying(language)) - 1;
  return index < own_language_names.size() ? own_language_names[index] : std::string_view{};
}

}  // namespace veilcaster::core
