#include "toml_screen.hpp"

#include <vector>

#include <fmt/format.h>

namespace veilcaster::core {
namespace {

enum class Mode { Bare, Comment, Basic, Literal, MultiBasic, MultiLiteral };

bool starts_key(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '"' || c == '\'';
}

// Where a string may start: as a key (at a line's start, after '.', '{' or ',') or as a value
// (after '=', '[' or ','). Elsewhere, as in "1'é'", the reader does not start a string but reads
// on as a bare value, so a quote there is refused: this check and the reader must never disagree
// about what is inside a string.
bool string_may_start_after(char previous) {
  return previous == '\n' || previous == '=' || previous == '[' || previous == ',' || previous == '{' ||
         previous == '.';
}

bool is_toml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool starts_with_three(std::string_view text, std::size_t at, char quote) {
  return text.size() - at >= 3 && text[at] == quote && text[at + 1] == quote && text[at + 2] == quote;
}

// Past a closing triple quote: up to two more quotes still belong to the string's content.
std::size_t past_closing(std::string_view text, std::size_t at, char quote) {
  std::size_t end = at + 3;
  for (int extra = 0; extra < 2 && end < text.size() && text[end] == quote; ++extra) ++end;
  return end;
}

}  // namespace

std::optional<Error> screen_toml_text(std::string_view text) {
  Mode mode = Mode::Bare;
  std::size_t line = 1;
  std::size_t line_start = 0;
  std::vector<char> open;  // the arrays and inline tables around: a '[' inside one starts no header
  char previous = '\n';    // the last byte outside strings and comments that is not white space
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const auto error = [&](std::string_view what, std::size_t at) {
    return Error(fmt::format("{} (line {}, column {})", what, line, at - line_start + 1));
  };
  const auto close_string = [&](char quote) {
    mode = Mode::Bare;
    previous = quote;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
      // Single-line strings end at the line's end; the reader reports them as unterminated.
      if (mode != Mode::MultiBasic && mode != Mode::MultiLiteral) {
        mode = Mode::Bare;
        previous = '\n';
      }
      ++i;
      continue;
    }
    switch (mode) {
      case Mode::Bare:
        if (static_cast<unsigned char>(c) >= 0x80) return error("non-ASCII character outside a string", i);
        if (c == ' ' || c == '\t' || c == '\r') {
          ++i;
          break;
        }
        if (c == '[' && open.empty() && previous == '\n') {
          // A table header: "[" or "[[", white space, then a key or the closing bracket.
          std::size_t at = i + 1;
          if (at < text.size() && text[at] == '[') ++at;
          while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
          if (at < text.size() && text[at] != ']' && !starts_key(text[at])) return error("invalid table header", at);
          previous = '.';  // a key follows
          i = at;
          break;
        }
        if (c == '#') {  // the reader ends a value at '#' too, or fails there
          mode = Mode::Comment;
          ++i;
          break;
        }
        if (c == '"' || c == '\'') {
          if (!string_may_start_after(previous)) return error("quote where no string may start", i);
          const bool triple = starts_with_three(text, i, c);
          mode = c == '"' ? (triple ? Mode::MultiBasic : Mode::Basic) : (triple ? Mode::MultiLiteral : Mode::Literal);
          i += triple ? 3 : 1;
          break;
        }
        if (c == '[' || c == '{') open.push_back(c);
        if ((c == ']' || c == '}') && !open.empty()) {
          // The reader assumes a closing bracket of the other kind never comes ("[1, }]").
          if (open.back() != (c == ']' ? '[' : '{')) return error("mismatched bracket", i);
          open.pop_back();
        }
        previous = c;
        ++i;
        break;
      case Mode::Comment: ++i; break;
      case Mode::Basic:
        if (c == '\\') {
          i += (i + 1 < text.size() && text[i + 1] != '\n') ? 2 : 1;
          break;
        }
        if (c == '"') close_string(c);
        ++i;
        break;
      case Mode::Literal:
        if (c == '\'') close_string(c);
        ++i;
        break;
      case Mode::MultiBasic:
        if (c == '\\') {
          // The reader asks whether the escaped character is white space, and whether the first
          // character after a line-ending backslash's white space is: for a non-ASCII one it
          // reaches undefined behaviour.
          std::size_t at = i + 1;
          std::size_t at_line = line, at_line_start = line_start;
          while (at < text.size() && is_toml_space(text[at])) {
            if (text[at] == '\n') ++at_line, at_line_start = at + 1;
            ++at;
          }
          if (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) {
            return Error(fmt::format("non-ASCII character after a backslash (line {}, column {})", at_line,
                                     at - at_line_start + 1));
          }
          i += (i + 1 < text.size() && text[i + 1] != '\n') ? 2 : 1;  // an escaped quote or a line-ending backslash
          break;
        }
        if (starts_with_three(text, i, '"')) {
          i = past_closing(text, i, '"');
          close_string('"');
          break;
        }
        ++i;
        break;
      case Mode::MultiLiteral:
        if (starts_with_three(text, i, '\'')) {
          i = past_closing(text, i, '\'');
          close_string('\'');
          break;
        }
        ++i;
        break;
    }
  }
  return std::nullopt;
}

}  // namespace veilcaster::core
