/*
 * Builds the default label list by keeping the labels that censored_by_default accepts, in the
 * order of all_variants.
 */
#include "veilcaster/core/settings.hpp"

#include "veilcaster/core/settings_names.hpp"

namespace veilcaster::core {

std::vector<Label> default_labels() {
  std::vector<Label> labels;
  for (Label label : all_variants<Label>()) {
    if (censored_by_default(label)) labels.push_back(label);
  }
  return labels;
}

}  // namespace veilcaster::core
