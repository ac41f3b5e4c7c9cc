#pragma once
// The process-wide user-interface language and how it is chosen.

#include <filesystem>
#include <optional>
#include <string_view>

#include "veilcaster/core/settings.hpp"

namespace veilcaster::core {

// The language every text lookup uses now: English until init_language ran, never Auto after.
// Any thread may read it without a lock.
Language current_language();

// Sets the current language from the `language` setting. A concrete language is stored as it
// is; Auto takes the first usable answer of: the VEILCASTER_LANG variable, the file
// "language" beside the executable, the system's preferred UI languages, English.
void init_language(Language setting);

// The same with the folder that holds the "language" file given (nullopt: there is none).
void init_language(Language setting, const std::optional<std::filesystem::path>& executable_folder);

// A language from a code such as "de", "pt_BR", "zh-Hant" or "en_US.UTF-8"; nullopt when the
// code names none of ours. Never Auto.
std::optional<Language> parse_language_code(std::string_view code);

// The code of a language as the catalogues and the web site spell it ("pt-BR"); empty for
// English and Auto.
std::string_view language_code(Language language);

}  // namespace veilcaster::core
