/*
 * Converts between UTF-8 and code points with ICU's macros. Decoding, the single-character test
 * and validation share one walk over the text and differ in what their visitor keeps and when it
 * stops. Encoding appends to the caller's string.
 */
#include "utf8.hpp"

#include <unicode/utf8.h>

namespace veilcaster::detect {
namespace {

// Calls visit(code point, end offset) for each sequence of `text`; an ill-formed sequence is
// passed as a negative value. Stops early when visit returns false.
template <class Visit>
void each_code_point(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // Moves i on by at least one byte even for an ill-formed sequence, so the loop ends.
    U8_NEXT(bytes, i, length, c);
    if (!visit(c, i)) return;
  }
}

}  // namespace

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  each_code_point(text, [&](UChar32 c, std::int32_t) {
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    return true;
  });
  return out;
}

std::optional<char32_t> single_code_point(std::string_view text) {
  std::optional<char32_t> single;
  each_code_point(text, [&](UChar32 c, std::int32_t end) {
    // The visitor stops after the first sequence, so that one must reach the end: in "ab" it ends
    // at 1 of 2 bytes, which gives none.
    if (c >= 0 && static_cast<std::size_t>(end) == text.size()) single = static_cast<char32_t>(c);
    return false;
  });
  return single;
}

bool is_valid_utf8(std::string_view text) {
  bool valid = true;
  // The assignment is also the return value, which ends the walk at the first ill-formed sequence.
  each_code_point(text, [&](UChar32 c, std::int32_t) { return valid = c >= 0; });
  return valid;
}

void append_utf8(std::string& out, char32_t c) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  if (error) {
    // Surrogates and values above U+10FFFF land here; U+FFFD can be encoded, so the recursion goes
    // one level deep.
    append_utf8(out, U'\uFFFD');
    return;
  }
  out.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace veilcaster::detect
