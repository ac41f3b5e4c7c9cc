#include "settings/toml_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

namespace veilcaster::core::toml_text {
namespace {

// TOML's control characters, less tab; line feed is judged separately.
bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t' && c != '\n') || u == 0x7F;
}

bool has_control(std::string_view text) {
  for (char c : text) {
    if (is_control(c)) return true;
  }
  return false;
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Multi-line strings start with a line feed after the opening quotes when the text spans lines:
// TOML drops that first line feed, so a text that itself starts with one keeps it.
std::string multi_line(std::string_view delimiter, std::string_view body, bool spans_lines) {
  std::string out(delimiter);
  if (spans_lines) out += '\n';
  out += body;
  out += delimiter;
  return out;
}

std::string escaped(std::string_view text, bool keep_line_feeds) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += keep_line_feeds ? "\n" : "\\n"; break;
      default:
        if (is_control(c)) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace

std::string float_text(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits that read back as this float come from the scientific form; they are
  // then laid out without an exponent, padded with zeros (1e30 gives 1 and 30 zeros, not the
  // float's exact but longer-looking digits).
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, error == std::errc{} ? end : buffer);
  const auto e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  std::string text;
  if (mantissa.starts_with('-')) {
    text += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::string_view exponent_text = scientific.substr(e + 1);
  if (exponent_text.starts_with('+')) exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const int before_point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  if (before_point <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-before_point), '0') + digits;
  } else if (before_point >= count) {
    text += digits + std::string(static_cast<std::size_t>(before_point - count), '0') + ".0";
  } else {
    text += digits.substr(0, static_cast<std::size_t>(before_point)) + "." +
            digits.substr(static_cast<std::size_t>(before_point));
  }
  return text;
}

std::string quoted(std::string_view text) {
  const bool line_feed = has(text, "\n");
  const bool control = has_control(text);
  const bool backslash = has(text, "\\");
  const bool quote = has(text, "\"");
  const bool apostrophe = has(text, "'");

  if (!control && !backslash && !line_feed && !quote) return fmt::format("\"{}\"", text);
  if (!line_feed && !control && !apostrophe) return fmt::format("'{}'", text);
  if (!control && !backslash && !has(text, "\"\"\"")) return multi_line("\"\"\"", text, line_feed);
  if (!control && !has(text, "'''")) return multi_line("'''", text, line_feed);
  if (line_feed) return multi_line("\"\"\"", escaped(text, true), true);
  return fmt::format("\"{}\"", escaped(text, false));
}

}  // namespace veilcaster::core::toml_text
