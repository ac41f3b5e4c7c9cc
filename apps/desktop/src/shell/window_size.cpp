/*
 * Turns the size variable's text into a usable window size and centres it. window_size falls back
 * to the default at any failure, parse_window_size splits the text, and parse_decimal checks the
 * grammar itself before it converts, so that only complete numbers are read.
 */
#include "shell/window_size.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace veilcaster {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits at `text[at]`.
std::size_t digits_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - at;
}

// Also turns away the infinity that parse_decimal gives for text such as "1e400".
bool usable(float value) { return std::isfinite(value) && value >= 1.0f && value <= 32767.0f; }

}  // namespace

std::optional<float> parse_decimal(std::string_view text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t number_start = at;
  const std::size_t whole = digits_at(text, at);
  at += whole;
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    fraction = digits_at(text, at);
    at += fraction;
  }
  // Digits on one side of the point are enough: "12." and ".5" read, "." does not.
  if (whole == 0 && fraction == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent_at = at + 1;
    if (exponent_at < text.size() && (text[exponent_at] == '+' || text[exponent_at] == '-')) ++exponent_at;
    const std::size_t exponent = digits_at(text, exponent_at);
    // An exponent mark needs digits, so "1e+" does not read.
    if (exponent == 0) return std::nullopt;
    at = exponent_at + exponent;
  }
  if (at != text.size()) return std::nullopt;

  // The grammar is checked above; from_chars only converts (it takes no "+").
  const std::string_view number = text.substr(number_start);
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars leaves `value` unchanged in this case, so the result is set by hand: "1e400"
  // becomes infinity and "1e-400" becomes 0.
  if (error == std::errc::result_out_of_range) {
    // Still a number, just beyond a double: too large with a positive exponent, else too small.
    value = number.find("e-") == std::string_view::npos && number.find("E-") == std::string_view::npos ? HUGE_VAL : 0.0;
  } else if (error != std::errc() || end != number.data() + number.size()) {
    return std::nullopt;
  }
  const auto single = static_cast<float>(value);  // beyond float's range this is infinity
  return negative ? -single : single;
}

std::optional<SizeF> parse_window_size(std::string_view text) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = parse_decimal(text.substr(0, x));
  // A second "x" stays in this part and makes it fail: "1600x1000x2" leaves "1000x2".
  const auto height = parse_decimal(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return SizeF{*width, *height};
}

SizeF window_size(std::optional<std::string_view> variable) {
  if (!variable) return kDefaultWindowSize;
  const auto size = parse_window_size(*variable);
  // One bad side discards both: "0x900" gives 1440 x 900, not a mix.
  if (!size || !usable(size->width) || !usable(size->height)) return kDefaultWindowSize;
  return *size;
}

PointF centred_origin(const std::optional<RectF>& display, SizeF window) {
  if (!display) return {0, 0};
  // For a 1920x1080 display at (1920, 0) and a 1440x900 window, x is 1920 + 960 - 720 = 2160 and y
  // is 0 + 540 - 450 = 90. A window larger than the display starts before its edge.
  return {display->origin.x + display->size.width / 2 - window.width / 2,
          display->origin.y + display->size.height / 2 - window.height / 2};
}

}  // namespace veilcaster
