/*
 * Walks the text once, byte by byte, as a small state machine whose mode says whether the current
 * byte is bare, in a comment or in one of four string kinds. Bare text is the one mode in which a
 * byte can be refused, and the first such byte ends the walk. The other modes only look for their
 * own end, so quotes inside comments and "#" inside strings change nothing. Newlines are handled
 * before the modes, which keeps the reported line and column right everywhere.
 */
#include "bare_text_check.hpp"

#include <fmt/format.h>

namespace veilcaster::core {
namespace {

enum class Mode { Bare, Comment, Basic, Literal, MultiBasic, MultiLiteral };

// Needs at <= text.size(), or the unsigned subtraction wraps around.
bool starts_with_three(std::string_view text, std::size_t at, char quote) {
  return text.size() - at >= 3 && text[at] == quote && text[at + 1] == quote && text[at + 2] == quote;
}

// Past a closing triple quote: up to two more quotes still belong to the string's content.
std::size_t past_closing(std::string_view text, std::size_t at, char quote) {
  // For """a"""" the closing run starts at 4: end is 7, one extra quote follows, and the result is
  // 8.
  std::size_t end = at + 3;
  for (int extra = 0; extra < 2 && end < text.size() && text[end] == quote; ++extra) ++end;
  return end;
}

}  // namespace

std::optional<Error> find_non_ascii_outside_strings(std::string_view text) {
  Mode mode = Mode::Bare;
  std::size_t line = 1;
  std::size_t line_start = 0;
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
      // Single-line strings end at the line's end; the reader reports them as unterminated.
      if (mode != Mode::MultiBasic && mode != Mode::MultiLiteral) mode = Mode::Bare;
      ++i;
      continue;
    }
    switch (mode) {
      case Mode::Bare:
        // char may be signed, in which case bytes from 0x80 on would compare as negative without
        // the cast.
        if (static_cast<unsigned char>(c) >= 0x80) {
          return Error(fmt::format("non-ASCII character outside a string (line {}, column {})", line,
                                   i - line_start + 1));
        }
        if (c == '#') {
          mode = Mode::Comment;
        } else if (starts_with_three(text, i, '"')) {
          // Triple quotes are tested before single ones; 2 here plus the shared ++i passes all
          // three.
          mode = Mode::MultiBasic, i += 2;
        } else if (starts_with_three(text, i, '\'')) {
          mode = Mode::MultiLiteral, i += 2;
        } else if (c == '"') {
          mode = Mode::Basic;
        } else if (c == '\'') {
          mode = Mode::Literal;
        }
        ++i;
        break;
      case Mode::Comment: ++i; break;
      case Mode::Basic:
        if (c == '\\') {
          // Skipping the escaped byte keeps \" from closing the string, but a newline is left for
          // the line counter above.
          i += (i + 1 < text.size() && text[i + 1] != '\n') ? 2 : 1;
          break;
        }
        if (c == '"') mode = Mode::Bare;
        ++i;
        break;
      case Mode::Literal:
        if (c == '\'') mode = Mode::Bare;
        ++i;
        break;
      case Mode::MultiBasic:
        if (c == '\\') {
          i += (i + 1 < text.size() && text[i + 1] != '\n') ? 2 : 1;  // an escaped quote or a line-ending backslash
          break;
        }
        if (starts_with_three(text, i, '"')) {
          mode = Mode::Bare, i = past_closing(text, i, '"');
          break;
        }
        ++i;
        break;
      case Mode::MultiLiteral:
        if (starts_with_three(text, i, '\'')) {
          mode = Mode::Bare, i = past_closing(text, i, '\'');
          break;
        }
        ++i;
        break;
    }
  }
  return std::nullopt;
}

}  // namespace veilcaster::core
