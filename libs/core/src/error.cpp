/*
 * Joins the texts of an error's chain, in stored order, with ": " between them.
 */
#include "veilcaster/core/error.hpp"

namespace veilcaster::core {

std::string Error::full() const {
  std::string joined;
  for (const auto& text : chain_) {
    if (!joined.empty()) joined += ": ";
    joined += text;
  }
  return joined;
}

}  // namespace veilcaster::core
