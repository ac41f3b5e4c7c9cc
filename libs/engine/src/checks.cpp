/*
 * Decides from the built term list, so a guard that is on but has nothing to search for counts as
 * idle.
 */
#include "checks.hpp"

#include "text/text_terms.hpp"

namespace veilcaster::engine {

bool text_has_work(const core::Settings& settings) {
  if (!settings.text_guard) return false;
  const TextTerms terms = build_text_terms(settings);
  return !terms.terms.empty() || terms.emails || terms.phones;
}

}  // namespace veilcaster::engine
