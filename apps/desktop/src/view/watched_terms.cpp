/*
 * Checks a typed term and compares it with the list after lowercasing both sides, so "Berlin" is a
 * duplicate of "BERLIN".
 */
#include "view/watched_terms.hpp"

#include <utility>

#include "veilcaster/core/text.hpp"

namespace veilcaster::view {

TermSubmission submit_term(std::string& input, const std::vector<std::string>& terms) {
  std::string trimmed(core::trim_white_space(input));
  if (trimmed.empty() || core::non_white_space_count(trimmed) < kMinTermCharacters) return {};
  // trimmed owns its characters, so emptying the input leaves it intact.
  input.clear();
  const std::string lower = core::unicode_lowercase(trimmed);
  for (const auto& term : terms) {
    if (core::unicode_lowercase(term) == lower) return {TermSubmission::Kind::Duplicate, {}};
  }
  return {TermSubmission::Kind::Accepted, std::move(trimmed)};
}

}  // namespace veilcaster::view
