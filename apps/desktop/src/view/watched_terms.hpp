#pragma once
// Accepting a typed watched term: trimmed, at least three characters that are not white space,
// and not already in the list in any letter case.

#include <string>
#include <vector>

namespace veilcaster::view {

inline constexpr std::size_t kMinTermCharacters = 3;

struct TermSubmission {
  enum class Kind { Refused, Duplicate, Accepted };
  Kind kind = Kind::Refused;
  std::string term;  // the trimmed text, in the case it was typed, for Accepted
};

// Refused leaves the input as it is (empty, blank or too short); a duplicate or an accepted
// term empties it.
TermSubmission submit_term(std::string& input, const std::vector<std::string>& terms);

}  // namespace veilcaster::view
