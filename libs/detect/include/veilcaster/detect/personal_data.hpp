#pragma once
// E-mail addresses and phone numbers in a decoded line.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "veilcaster/detect/line_decoding.hpp"

namespace veilcaster::detect {

struct PersonalDataSpan {
  static constexpr std::uint8_t email = 0;
  static constexpr std::uint8_t phone = 1;

  std::size_t start = 0;  // index of the first character
  std::uint8_t kind = email;
  std::size_t end = 0;    // index of the last character, inclusive

  friend bool operator==(const PersonalDataSpan&, const PersonalDataSpan&) = default;
};

// All e-mail spans first (when `emails`), then all phone spans (when `phones`).
std::vector<PersonalDataSpan> find_personal_data(std::span<const DecodedChar> chars, bool emails, bool phones);

}  // namespace veilcaster::detect
