#include "veilcaster/detect/personal_data.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>

namespace veilcaster::detect {
namespace {

bool is_one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_letter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_local_char(char32_t c) { return is_letter_or_digit(c) || is_one_of(c, U"._%+-"); }

bool is_domain_char(char32_t c) { return is_letter_or_digit(c) || is_one_of(c, U".-"); }

// The domain chars[start, end) with its trailing characters that are neither letters nor digits
// dropped (an address at the end of a sentence), if it ends in a dot and at least two letters.
std::optional<std::size_t> valid_domain_end(std::span<const DecodedChar> chars, std::size_t start, std::size_t end) {
  while (end > start && !is_letter_or_digit(chars[end - 1].character)) --end;
  std::optional<std::size_t> last_dot;
  for (std::size_t i = start; i < end; ++i) {
    if (chars[i].character == U'.') last_dot = i;
  }
  if (!last_dot || *last_dot == start) return std::nullopt;
  if (end - *last_dot - 1 < 2) return std::nullopt;
  for (std::size_t i = *last_dot + 1; i < end; ++i) {
    if (!is_letter(chars[i].character)) return std::nullopt;
  }
  return end;
}

// The recogniser reads a space into an address now and then where its glyphs stand a little
// apart ("lena_fischer92 @example.org", "jonas.weber@ ex ample .net"). So one space directly
// before or after the at sign, and up to two single spaces inside the domain, are taken as part
// of the address; a domain that is no valid one with them is cut back at its last space.
constexpr std::size_t kSpacesInADomain = 2;

std::optional<PersonalDataSpan> email_around(std::span<const DecodedChar> chars, std::size_t at) {
  const auto is_space_between = [&](std::size_t i, auto before_ok, auto after_ok) {
    return i > 0 && i + 1 < chars.size() && chars[i].character == U' ' && before_ok(chars[i - 1].character) &&
           after_ok(chars[i + 1].character);
  };
  std::size_t local_start = at;
  if (at >= 2 && is_space_between(at - 1, is_local_char, [](char32_t c) { return c == U'@'; })) local_start = at - 1;
  const std::size_t local_end = local_start;
  while (local_start > 0 && is_local_char(chars[local_start - 1].character)) --local_start;
  if (local_start == local_end) return std::nullopt;

  std::size_t domain_start = at + 1;
  if (is_space_between(at + 1, [](char32_t c) { return c == U'@'; }, is_domain_char)) ++domain_start;
  std::size_t domain_end = domain_start;  // one past the last character
  std::vector<std::size_t> spaces;        // where the domain took a space
  while (domain_end < chars.size()) {
    if (is_domain_char(chars[domain_end].character)) {
      ++domain_end;
    } else if (spaces.size() < kSpacesInADomain && is_space_between(domain_end, is_domain_char, is_domain_char)) {
      spaces.push_back(domain_end);
      ++domain_end;
    } else {
      break;
    }
  }
  for (;;) {
    if (auto end = valid_domain_end(chars, domain_start, domain_end))
      return PersonalDataSpan{local_start, PersonalDataSpan::email, *end - 1};
    if (spaces.empty()) return std::nullopt;
    domain_end = spaces.back();
    spaces.pop_back();
  }
}

void find_emails(std::span<const DecodedChar> chars, std::vector<PersonalDataSpan>& spans) {
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i].character != U'@') continue;
    if (auto span = email_around(chars, i)) spans.push_back(*span);
  }
}

void find_phones(std::span<const DecodedChar> chars, std::vector<PersonalDataSpan>& spans) {
  constexpr std::u32string_view separators = U" -/().";
  std::size_t i = 0;
  while (i < chars.size()) {
    const char32_t first = chars[i].character;
    const bool plus = first == U'+' && i + 1 < chars.size() && is_ascii_digit(chars[i + 1].character);
    if (!is_ascii_digit(first) && !plus) {
      ++i;
      continue;
    }
    std::size_t digits = plus ? 0 : 1;
    std::size_t last_digit = i;
    bool separator_seen = false;
    bool separated = false;  // a separator lies between the first character and the last digit
    std::size_t j = i + 1;
    for (; j < chars.size(); ++j) {
      const char32_t c = chars[j].character;
      if (is_ascii_digit(c)) {
        ++digits;
        last_digit = j;
        separated = separated || separator_seen;
      } else if (is_one_of(c, separators)) {
        separator_seen = true;
      } else {
        break;
      }
    }
    if (digits >= 7 && digits <= 15 && (plus || first == U'0' || separated)) {
      spans.push_back({i, PersonalDataSpan::phone, last_digit});
    }
    // A rejected candidate's digits are not tried again.
    i = std::max(i + 1, j);
  }
}

}  // namespace

std::vector<PersonalDataSpan> find_personal_data(std::span<const DecodedChar> chars, bool emails, bool phones) {
  std::vector<PersonalDataSpan> spans;
  if (emails) find_emails(chars, spans);
  if (phones) find_phones(chars, spans);
  return spans;
}

}  // namespace veilcaster::detect
