#pragma once
// The translation catalogues compiled into the program (catalogues/<code>.txt).

#include <string_view>

#include "veilcaster/core/settings.hpp"

namespace veilcaster::core {

// The catalogue text of a language from Spanish to ChineseTraditional; empty for any other.
std::string_view catalogue_text(Language language);

}  // namespace veilcaster::core
