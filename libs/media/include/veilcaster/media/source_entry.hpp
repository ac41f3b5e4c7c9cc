#pragma once
// One selectable capture source of the source list: two display texts and the source the
// settings store when it is picked.

#include <string>

#include "veilcaster/core/settings.hpp"

namespace veilcaster::media {

struct SourceEntry {
  std::string label;   // the first line shown: the source's name
  std::string detail;  // the second line: size, application or kind
  core::SourceId source;

  friend bool operator==(const SourceEntry&, const SourceEntry&) = default;
};

}  // namespace veilcaster::media
