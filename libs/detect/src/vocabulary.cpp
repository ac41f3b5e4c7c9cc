/*
 * Maps between the recogniser's class indices and characters. from_dictionary lists the classes in
 * model order and files each single-character class under its folded form, which ignores case and
 * accents. classes_of then finds all classes of a folded character, so callers must pass its key
 * through fold_char first.
 */
#include "veilcaster/detect/vocabulary.hpp"

#include <array>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "utf8.hpp"

namespace veilcaster::detect {
namespace {

bool is_combining_mark_block(UChar32 c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

std::string utf16_to_utf8(const UChar* text, std::int32_t length, bool skip_marks) {
  std::string out;
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U16_NEXT(text, i, length, c);
    if (skip_marks && is_combining_mark_block(c)) continue;
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

// Full lower-case mapping in the root locale. One code point lower-cases to at most three.
std::u16string lower_case(char32_t c) {
  // The append below does no checking, so values that are not characters are replaced first. What
  // remains needs at most the two units that `source` holds.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = U'\uFFFD';
  std::array<UChar, 2> source{};
  std::int32_t source_length = 0;
  U16_APPEND_UNSAFE(source.data(), source_length, static_cast<UChar32>(c));
  std::array<UChar, 16> lowered{};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = u_strToLower(lowered.data(), static_cast<std::int32_t>(lowered.size()), source.data(),
                                           source_length, "", &status);
  if (U_FAILURE(status)) return std::u16string(source.data(), source.data() + source_length);
  return std::u16string(lowered.data(), lowered.data() + length);
}

}  // namespace

// Lower-cases, decomposes and then drops the combining marks: 'É' becomes 'é', then 'e' plus
// U+0301, then "e". A letter without a decomposition, such as 'ß', stays as it is.
std::string fold_char(char32_t c) {
  const std::u16string lowered = lower_case(c);
  const auto* lowered_data = reinterpret_cast<const UChar*>(lowered.data());
  const auto lowered_length = static_cast<std::int32_t>(lowered.size());

  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  std::array<UChar, 64> decomposed{};
  std::int32_t decomposed_length = 0;
  if (U_SUCCESS(status)) {
    decomposed_length = unorm2_normalize(nfd, lowered_data, lowered_length, decomposed.data(),
                                         static_cast<std::int32_t>(decomposed.size()), &status);
  }
  // Without a decomposition, separate marks still go, but a precomposed 'é' keeps its accent.
  if (U_FAILURE(status)) return utf16_to_utf8(lowered_data, lowered_length, true);

  std::string folded = utf16_to_utf8(decomposed.data(), decomposed_length, true);
  // A character that is itself a combining mark would fold to nothing, so it is kept in order not
  // to give an empty key.
  if (folded.empty()) return utf16_to_utf8(lowered_data, lowered_length, false);
  return folded;
}

Vocabulary Vocabulary::from_dictionary(std::string_view dictionary) {
  Vocabulary vocabulary;
  vocabulary.classes.emplace_back();  // the blank
  while (!dictionary.empty()) {
    const std::size_t end = dictionary.find('\n');
    std::string_view line = dictionary.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // An empty line takes a class too, because a line's position decides its index: "a\nb" gives
    // blank 0, a 1, b 2 and space 3. A newline at the very end adds no class.
    vocabulary.classes.emplace_back(line);
    if (end == std::string_view::npos) break;
    dictionary.remove_prefix(end + 1);
  }
  vocabulary.space_index = static_cast<ClassIndex>(vocabulary.classes.size());
  vocabulary.classes.emplace_back(" ");

  for (std::size_t index = 0; index < vocabulary.classes.size(); ++index) {
    // The blank and entries of several characters have no single code point. They keep their index
    // but cannot be found by character.
    const auto c = single_code_point(vocabulary.classes[index]);
    if (!c) continue;
    // 'A' and 'a' share a key, so one key can list several classes, in ascending order.
    vocabulary.character_map[fold_char(*c)].push_back(static_cast<ClassIndex>(index));
  }
  return vocabulary;
}

const std::vector<ClassIndex>& Vocabulary::classes_of(const std::string& folded) const {
  // Static, so that the reference returned for an unknown character outlives the call.
  static const std::vector<ClassIndex> none;
  const auto found = character_map.find(folded);
  return found == character_map.end() ? none : found->second;
}

}  // namespace veilcaster::detect
