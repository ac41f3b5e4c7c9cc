/*
 * Supplies the translation text compiled into the program for a language. The accessors declared
 * below come from generated sources, and catalogue_text picks the one for the given value;
 * catalogue_map in translation.cpp parses the result.
 */
#include "catalogues.hpp"

#include <utility>

namespace veilcaster::core::catalogues {
// Generated from catalogues/<code>.txt at build time.
std::string_view es();
std::string_view fr();
std::string_view pt_br();
std::string_view tr();
std::string_view ar();
std::string_view hi();
std::string_view ja();
std::string_view zh_cn();
std::string_view zh_tw();
}  // namespace veilcaster::core::catalogues

namespace veilcaster::core {

std::string_view catalogue_text(Language language) {
  switch (language) {
    case Language::Spanish: return catalogues::es();
    case Language::French: return catalogues::fr();
    case Language::PortugueseBr: return catalogues::pt_br();
    case Language::Turkish: return catalogues::tr();
    case Language::Arabic: return catalogues::ar();
    case Language::Hindi: return catalogues::hi();
    case Language::Japanese: return catalogues::ja();
    case Language::ChineseSimplified: return catalogues::zh_cn();
    case Language::ChineseTraditional: return catalogues::zh_tw();
    // English and German need no catalogue because callers of tr pass both texts themselves, and
    // Auto stands for no particular language.
    case Language::Auto:
    case Language::English:
    case Language::German: break;
  }
  return {};
}

}  // namespace veilcaster::core
