#pragma once
// The multi-line debug form in which the insights report shows records: a record's fields one
// per line, four blanks of indentation per level, lists and optional values spread over lines.
//
// Every function that formats a value takes `level`, the indentation level of the line the
// value starts on; its inner lines go one level deeper and its closing bracket on `level`.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/shared_state.hpp"

namespace veilcaster::engine::debug_form {

// In double quotes, with \\ \" \t \r \n \0 escaped and other unprintable characters and
// combining marks as \u{hex}.
std::string text_literal(std::string_view text);

// The shortest decimal that reads back to the same float, with ".0" on whole numbers and an
// exponent ("1e-5", "1e16") below 0.0001 or from 10^16 on.
std::string shortest(float value);

using Fields = std::vector<std::pair<std::string_view, std::string>>;

std::string record(std::string_view name, const Fields& fields, int level);
std::string list(const std::vector<std::string>& items, int level);
// "Name(" content ")" over three lines, as a set optional value ("Some") or a variant with content.
std::string wrapped(std::string_view name, const std::string& content, int level);
std::string optional_text(const std::optional<std::string>& text, int level);

std::string status(const Status& status, int level = 0);
std::string stats(const Stats& stats, int level = 0);
std::string settings(const core::Settings& settings, int level = 0);

}  // namespace veilcaster::engine::debug_form
