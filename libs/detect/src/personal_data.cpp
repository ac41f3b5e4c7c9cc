#include "veilcaster/detect/personal_data.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <unicode/uchar.h>

namespace veilcaster::detect {
namespace {

bool is_one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_letter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

std::optional<PersonalDataSpan> email_around(std::span<const DecodedChar> chars, std::size_t at) {
  std::size_t local_start = at;
  while (local_start > 0) {
    const char32_t c = chars[local_start - 1].character;
    if (!is_letter_or_digit(c) && !is_one_of(c, U"._%+-")) break;
    --local_start;
  }
  if (local_start == at) return std::nullopt;

  const std::size_t domain_start = at + 1;
  std::size_t domain_end = domain_start;  // one past the last character
  while (domain_end < chars.size()) {
    const char32_t c = chars[domain_end].character;
    if (!is_letter_or_digit(c) && !is_one_of(c, U".-")) break;
    ++domain_end;
  }
  // An address at the end of a sentence: its full stop is not part of the domain.
  while (domain_end > domain_start && !is_letter_or_digit(chars[domain_end - 1].character)) --domain_end;

  std::optional<std::size_t> last_dot;
  for (std::size_t i = domain_start; i < domain_end; ++i) {
    if (chars[i].character == U'.') last_dot = i;
  }
  if (!last_dot || *last_dot == domain_start) return std::nullopt;
  if (domain_end - *last_dot - 1 < 2) return std::nullopt;
  for (std::size_t i = *last_dot + 1; i < domain_end; ++i) {
    if (!is_letter(chars[i].character)) return std::nullopt;
  }
  return PersonalDataSpan{local_start, PersonalDataSpan::email, domain_end - 1};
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
