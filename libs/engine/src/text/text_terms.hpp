#pragma once
// The term list of the text censor, built from the settings and the system names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_censor.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/core/text.hpp"

namespace veilcaster::engine {

// The watched terms trimmed, empty ones left out, then the system names when asked for, each
// term once regardless of case (the first spelling wins); and the e-mail and phone switches.
TextTerms build_text_terms(const core::Settings& settings);

// The system-names rule on the candidate values in order (none for a value that is missing):
// trimmed, ".local" removed from the end, at least three
// characters that are not white space, each name once regardless of case.
std::vector<std::string> system_names_from(const std::vector<std::optional<std::string>>& values);

using core::unicode_lowercase;

}  // namespace veilcaster::engine
