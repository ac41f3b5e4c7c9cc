#pragma once
// Text lookup for the user interface. Every visible text is written where it is used as an
// English and a German pair; the other languages come from catalogues compiled into the
// program, keyed by the exact English bytes.

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "veilcaster/core/settings.hpp"

namespace veilcaster::core {

// The text for the current language: `en` for English, `de` for German, else the catalogue's
// translation of `en`, or `en` when the catalogue has none. The result views either argument
// or the program's own data, so pass texts that outlive its use (string literals).
std::string_view tr(std::string_view en, std::string_view de);

// A temporary std::string would leave the result dangling at once, so it does not compile.
template <class Text>
concept TemporaryString = std::same_as<Text, std::string>;
template <TemporaryString En>
std::string_view tr(En&& en, std::string_view de) = delete;
template <TemporaryString De>
std::string_view tr(std::string_view en, De&& de) = delete;

// English text -> translation; both view the parsed text.
using TranslationTable = std::unordered_map<std::string_view, std::string_view>;

// Reads a catalogue: one "English<TAB>translation" entry per line; blank lines, lines starting
// with "#" and lines without a TAB are skipped; a later entry replaces an earlier one.
TranslationTable parse_translation_table(std::string_view text);

// Replaces each "{}" of `text`, in order, with the next value. Any other brace is plain text,
// so a translation with a stray brace can never break the fill.
std::string fill_placeholders(std::string_view text, std::initializer_list<std::string_view> values);

// The label's name for the current language; a value beyond the known labels names label 0.
std::string_view display_name(Label label);

// The language's name for the language picker: Auto reads as "System" in the current language,
// every other language by its own, untranslated name.
std::string_view language_name(Language language);

}  // namespace veilcaster::core
