#include "toml_screen.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

namespace veilcaster::core {
namespace {

enum class Mode { Bare, Comment, Basic, Literal, MultiBasic, MultiLiteral };

bool starts_key(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '"' || c == '\'';
}

// What the reader expects next outside strings and comments. A string may start only where a
// key or a value may start; elsewhere, as in "1'é'" or "c=2='é'", the reader does not start a
// string but reads on as a bare value, so a quote there is refused: this check and the reader
// must never disagree about what is inside a string.
enum class Expect {
  Key,         // at a line's start, after '.' within a key, after '{' or ',' in an inline table
  AfterKey,    // a key part was read: '.', '=' or (in a header) ']' comes next
  Value,       // after a key's '=', after '[' or ',' in an array
  AfterValue,  // a value (or a header) was read: only ',', a closing bracket or the line's end
};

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

bool ends_a_value(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ']' || c == '}' ||
         c == ',' || c == '#';
}

// A bare value that looks like a date, then a space and a single digit that ends there
// ("1979-05-27 0"): the reader goes on to read a time after the space and assumes that no value
// ends right after its first digit.
bool is_date_with_a_cut_off_time(std::string_view text, std::size_t at) {
  std::string date;  // the value up to its end, underscores left out as the reader does
  std::size_t i = at;
  for (; i < text.size() && !ends_a_value(text[i]); ++i) {
    if (text[i] != '_') date.push_back(text[i]);
  }
  return date.size() == 10 && date[0] >= '0' && date[0] <= '9' && date[4] == '-' && date[7] == '-' &&
         i + 2 < text.size() && text[i] == ' ' && text[i + 1] >= '0' && text[i + 1] <= '9' && ends_a_value(text[i + 2]);
}

}  // namespace

std::optional<Error> screen_toml_text(std::string_view text) {
  Mode mode = Mode::Bare;
  std::size_t line = 1;
  std::size_t line_start = 0;
  std::vector<char> open;  // the arrays and inline tables around: a '[' inside one starts no header
  Expect expect = Expect::Key;
  bool line_begins = true;  // nothing but white space yet on a line outside arrays and tables
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const auto error = [&](std::string_view what, std::size_t at) {
    return Error(fmt::format("{} (line {}, column {})", what, line, at - line_start + 1));
  };
  // Where the reader goes on after a line's end or a comma outside strings.
  const auto after_line_end = [&] {
    if (open.empty()) {
      expect = Expect::Key;
      line_begins = true;
    }
  };
  const auto after_comma = [&] {
    if (open.empty()) expect = Expect::AfterValue;
    else expect = open.back() == '[' ? Expect::Value : Expect::Key;
  };
  Expect string_ends_as = Expect::AfterValue;
  const auto close_string = [&] {
    mode = Mode::Bare;
    expect = string_ends_as;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
      // Single-line strings end at the line's end; the reader reports them as unterminated.
      if (mode == Mode::Basic || mode == Mode::Literal) {
        mode = Mode::Bare;
        expect = Expect::AfterValue;
        after_line_end();
      } else if (mode != Mode::MultiBasic && mode != Mode::MultiLiteral) {
        mode = Mode::Bare;
        after_line_end();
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
        if (c == '[' && open.empty() && line_begins) {
          // A table header: "[" or "[[", white space, then a key or the closing bracket.
          std::size_t at = i + 1;
          if (at < text.size() && text[at] == '[') ++at;
          while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
          if (at < text.size() && text[at] != ']' && !starts_key(text[at])) return error("invalid table header", at);
          expect = Expect::Key;
          line_begins = false;
          i = at;
          break;
        }
        line_begins = false;
        if (c == '#') {  // the reader ends a value at '#' too, or fails there
          mode = Mode::Comment;
          ++i;
          break;
        }
        if (c == '"' || c == '\'') {
          if (expect != Expect::Key && expect != Expect::Value) return error("quote where no string may start", i);
          string_ends_as = expect == Expect::Key ? Expect::AfterKey : Expect::AfterValue;
          const bool triple = starts_with_three(text, i, c);
          mode = c == '"' ? (triple ? Mode::MultiBasic : Mode::Basic) : (triple ? Mode::MultiLiteral : Mode::Literal);
          i += triple ? 3 : 1;
          break;
        }
        if (c == '[' || c == '{') {
          open.push_back(c);
          // Only where a value may start does a bracket open an array or an inline table.
          if (expect == Expect::Value) expect = c == '[' ? Expect::Value : Expect::Key;
          else expect = Expect::AfterValue;
        } else if (c == ']' || c == '}') {
          // The reader assumes a closing bracket of the other kind never comes ("[1, }]").
          if (!open.empty() && open.back() != (c == ']' ? '[' : '{')) return error("mismatched bracket", i);
          if (!open.empty()) open.pop_back();
          expect = Expect::AfterValue;
        } else if (c == ',') {
          after_comma();
        } else if (c == '.' && expect == Expect::AfterKey) {
          expect = Expect::Key;
        } else if (c == '=' && (expect == Expect::AfterKey || expect == Expect::Key)) {
          expect = Expect::Value;
        } else if (expect == Expect::Key) {
          expect = Expect::AfterKey;
        } else if (expect == Expect::Value) {
          // A bare value: a number, a date, true or false.
          if (is_date_with_a_cut_off_time(text, i)) return error("incomplete time after a date", i);
          expect = Expect::AfterValue;
        }
        ++i;
        break;
      case Mode::Comment: ++i; break;
      case Mode::Basic:
        if (c == '\\') {
          i += (i + 1 < text.size() && text[i + 1] != '\n') ? 2 : 1;
          break;
        }
        if (c == '"') close_string();
        ++i;
        break;
      case Mode::Literal:
        if (c == '\'') close_string();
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
          close_string();
          break;
        }
        ++i;
        break;
      case Mode::MultiLiteral:
        if (starts_with_three(text, i, '\'')) {
          i = past_closing(text, i, '\'');
          close_string();
          break;
        }
        ++i;
        break;
    }
  }
  return std::nullopt;
}

}  // namespace veilcaster::core
