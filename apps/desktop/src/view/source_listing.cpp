/*
 * Supplies a list with one built-in entry, the animated test pattern; its name and description are
 * picked through core::tr each time the list is requested.
 */
#include "view/source_listing.hpp"

#include "veilcaster/core/translation.hpp"

namespace veilcaster::view {

std::vector<media::SourceEntry> list_available_sources() {
  return {media::SourceEntry{std::string(core::tr("Test pattern", "Testbild")),
                             std::string(core::tr("Animated bars · no permission needed",
                                                  "Animierte Balken · keine Berechtigung nötig")),
                             core::SourceId{core::SourceId::TestPattern{}}}};
}

}  // namespace veilcaster::view
