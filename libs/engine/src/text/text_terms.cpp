/*
 * Builds the term list of the text censor from the settings and the machine's own names. Both
 * sources pass through one list of lower-case forms, so a system name that repeats a watched term
 * is left out. The names are gathered once per process and shared from then on, so a name changed
 * later is not picked up while the program runs.
 */
#include "text/text_terms.hpp"

#include <mutex>

#include "text/system_name_values.hpp"
#include "veilcaster/core/text.hpp"
#include "veilcaster/engine/system_names.hpp"

namespace veilcaster::engine {
namespace {

constexpr std::string_view kLocalSuffix = ".local";

// Appends `text` unless a kept entry has the same lower-case form.
void keep_once(std::vector<std::string>& kept, std::vector<std::string>& kept_lower, std::string text) {
  std::string lower = core::unicode_lowercase(text);
  for (const auto& existing : kept_lower)
    if (existing == lower) return;
  kept_lower.push_back(std::move(lower));
  kept.push_back(std::move(text));
}

}  // namespace

std::vector<std::string> system_names_from(const std::vector<std::optional<std::string>>& values) {
  std::vector<std::string> kept, kept_lower;
  for (const auto& value : values) {
    if (!value || !core::is_valid_utf8(*value)) continue;
    std::string_view name = core::trim_white_space(*value);
    while (name.ends_with(kLocalSuffix)) name.remove_suffix(kLocalSuffix.size());
    // Counted after the suffix is gone: "ab.local" leaves two characters and is dropped,
    // "abc.local" stays as "abc".
    if (core::non_white_space_count(name) < 3) continue;
    keep_once(kept, kept_lower, std::string(name));
  }
  return kept;
}

const std::vector<std::string>& system_names() {
  static std::once_flag once;
  static std::vector<std::string> names;
  // Concurrent first callers wait until the list is filled. It is not changed afterwards, so the
  // returned reference can be read from several threads without a lock.
  std::call_once(once, [] { names = system_names_from(system_name_values()); });
  return names;
}

std::vector<std::string> system_names_copy() { return system_names(); }

TextTerms build_text_terms(const core::Settings& settings) {
  TextTerms terms;
  std::vector<std::string> lower;
  for (const auto& term : settings.text_terms) {
    const std::string_view trimmed = core::trim_white_space(term);
    if (!trimmed.empty()) keep_once(terms.terms, lower, std::string(trimmed));
  }
  if (settings.text_system_names) {
    for (const auto& name : system_names()) keep_once(terms.terms, lower, name);
  }
  terms.emails = settings.text_emails;
  terms.phones = settings.text_phones;
  return terms;
}

}  // namespace veilcaster::engine
