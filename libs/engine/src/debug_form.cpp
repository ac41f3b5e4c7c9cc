/*
 * Builds nested, indented text from the status, the statistics and the settings. The three large
 * functions turn their fields into strings first, with small formatters for numbers, names and
 * quoted text, and pass them to record, which adds names, commas and brackets. No function
 * re-indents text it is given, so a nested value must be built with the level of the line it will
 * stand on. That is why the callers compute `in` as level + 1 before formatting their fields.
 */
#include "debug_form.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "veilcaster/core/settings_names.hpp"

namespace veilcaster::engine::debug_form {
namespace {

std::string indent(int level) { return std::string(static_cast<std::size_t>(level) * 4, ' '); }

// Decides by Unicode category, so that characters which would be invisible or would change the
// layout of the report appear as escapes.
bool unprintable(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR: return true;
    // The plain blank is the one space kept as it is. A no-break space, U+00A0, looks the same and
    // is therefore escaped.
    case U_SPACE_SEPARATOR: return c != ' ';
    // Combining marks would merge with the character before them, even with the opening quote, so
    // they are escaped too.
    default: return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
  }
}

std::string boolean(bool value) { return value ? "true" : "false"; }

template <class Enum>
std::string name(Enum value) {
  return std::string(core::variant_name(value));
}

// A source that matches none of the three branches is printed as TestPattern, so a new kind of
// source needs a branch of its own here.
std::string source(const core::SourceId& id, int level) {
  if (const auto* display = id.get_if<core::SourceId::Display>()) {
    return wrapped("Display", std::to_string(display->id), level);
  }
  if (const auto* window = id.get_if<core::SourceId::Window>()) {
    return record("Window",
                  {{"id", std::to_string(window->id)},
                   {"app", text_literal(window->app)},
                   {"title", text_literal(window->title)}},
                  level);
  }
  if (const auto* camera = id.get_if<core::SourceId::Camera>())
    return wrapped("Camera", text_literal(camera->selector), level);
  return "TestPattern";
}

}  // namespace

std::string text_literal(std::string_view text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t at = 0; at < length;) {
    // Remembers where the character begins, because U8_NEXT moves `at` past it and the original
    // bytes are copied from this position below.
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // U8_NEXT gives a negative value for an ill-formed sequence but still moves `at` forward, so
    // the loop ends on broken input as well.
    if (c < 0) {
      out += "\xEF\xBF\xBD";  // bytes that are no UTF-8 show as the replacement character
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        if (unprintable(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        }
    }
  }
  out += '"';
  return out;
}

std::string shortest(float value) {
  // NaN and the infinities have to leave before the range check. They would fall through to the
  // scientific branch, where to_chars writes no exponent for them and stoi would throw.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const float magnitude = std::fabs(value);
  char buffer[64];
  // Zero is named separately because it lies below the lower limit and would otherwise be printed
  // with an exponent. The limits also keep the fixed form short enough for the buffer.
  if (magnitude == 0.0F || (magnitude >= 1e-4F && magnitude < 1e16F)) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    std::string text(buffer, end);
    // The fixed form of 5 is "5", which becomes "5.0", while 0.25 already has its point and stays
    // unchanged.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
  }
  // "1.5e-07" becomes "1.5e-7", "1e+16" becomes "1e16".
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string text(buffer, end);
  const auto e = text.find('e');
  // Reading the exponent as a number drops the plus sign and the leading zero that to_chars
  // writes.
  const int exponent = std::stoi(text.substr(e + 1));
  return text.substr(0, e) + "e" + std::to_string(exponent);
}

// The first line gets no indentation because it usually continues a line that already holds a
// field name. With level 1, the fields are indented by eight blanks and the closing brace by four.
std::string record(std::string_view name, const Fields& fields, int level) {
  std::string out = fmt::format("{} {{\n", name);
  for (const auto& [field, value] : fields) out += fmt::format("{}{}: {},\n", indent(level + 1), field, value);
  return out + indent(level) + "}";
}

// An empty list stays on one line. Otherwise each item gets its own line and a trailing comma, the
// last one included.
std::string list(const std::vector<std::string>& items, int level) {
  if (items.empty()) return "[]";
  std::string out = "[\n";
  for (const auto& item : items) out += indent(level + 1) + item + ",\n";
  return out + indent(level) + "]";
}

// The content is placed one level deeper, so content that spans several lines must have been built
// with level + 1.
std::string wrapped(std::string_view name, const std::string& content, int level) {
  return fmt::format("{}(\n{}{},\n{})", name, indent(level + 1), content, indent(level));
}

std::string optional_text(const std::optional<std::string>& text, int level) {
  return text ? wrapped("Some", text_literal(*text), level) : "None";
}

std::string status(const Status& s, int level) {
  const int in = level + 1;
  // Indexed by the numeric value of the enum, so the names must stay in the order of VcamState.
  // The modulo keeps the index inside the array: a value of 3 would print as "Off".
  static constexpr std::string_view vcam_names[] = {"Off", "NotInstalled", "Connected"};
  return record("Status",
                {{"capturing", boolean(s.capturing)},
                 {"capture_error", optional_text(s.capture_error, in)},
                 {"detector_error", optional_text(s.detector_error, in)},
                 {"detector_ready", boolean(s.detector_ready)},
                 {"scene_error", optional_text(s.scene_error, in)},
                 {"scene_ready", boolean(s.scene_ready)},
                 {"text_error", optional_text(s.text_error, in)},
                 {"text_ready", boolean(s.text_ready)},
                 {"vcam", std::string(vcam_names[static_cast<std::size_t>(s.vcam) % 3])},
                 {"delay_live", boolean(s.delay_live)}},
                level);
}

std::string stats(const Stats& s, int level) {
  const int in = level + 1;
  // The size is a pair without a name, so neither record nor wrapped fits and the brackets are
  // written by hand. At level 0 the two numbers are indented by eight blanks and the closing
  // bracket by four, in line with the field.
  const std::string size = "(\n" + indent(in + 1) + std::to_string(s.output_size.first) + ",\n" + indent(in + 1) +
                           std::to_string(s.output_size.second) + ",\n" + indent(in) + ")";
  return record("Stats",
                {{"capture_fps", shortest(s.capture_fps)},
                 {"output_fps", shortest(s.output_fps)},
                 {"inference_ms", shortest(s.inference_ms)},
                 {"scene_ms", shortest(s.scene_ms)},
                 {"text_ms", shortest(s.text_ms)},
                 {"text_lines", std::to_string(s.text_lines)},
                 {"text_infer_ms", shortest(s.text_infer_ms)},
                 {"text_cpu_ms", shortest(s.text_cpu_ms)},
                 {"text_read_ms", shortest(s.text_read_ms)},
                 {"text_input_ms", shortest(s.text_input_ms)},
                 {"latency_ms", shortest(s.latency_ms)},
                 {"pace_ms", shortest(s.pace_ms)},
                 {"scan_rate", shortest(s.scan_rate)},
                 {"active_regions", std::to_string(s.active_regions)},
                 {"nsfw_active", boolean(s.nsfw_active)},
                 {"failsafe_frames", std::to_string(s.failsafe_frames)},
                 {"output_size", size},
                 {"gpu", text_literal(s.gpu)},
                 {"delay_buffered_s", shortest(s.delay_buffered_s)},
                 {"delay_mb", shortest(s.delay_mb)}},
                level);
}

std::string settings(const core::Settings& s, int level) {
  const int in = level + 1;
  std::vector<std::string> labels;
  // Labels are enum names and stay bare, whereas the terms below are free text and go through
  // text_literal for quotes and escapes.
  for (auto label : s.labels) labels.push_back(name(label));
  std::vector<std::string> terms;
  for (const auto& term : s.text_terms) terms.push_back(text_literal(term));
  const std::vector<std::string> colour{std::to_string(s.censor_color.red), std::to_string(s.censor_color.green),
                                        std::to_string(s.censor_color.blue)};
  const std::string hotkeys = record("Hotkeys",
                                     {{"blackout", text_literal(s.hotkeys.blackout)},
                                      {"protection", text_literal(s.hotkeys.protection)},
                                      {"dump", text_literal(s.hotkeys.dump)}},
                                     in);
  // The fields appear in the order given here. The source is built with in + 1 because it stands
  // inside "Some(", one level below its field.
  return record(
      "Settings",
      {{"source", s.source ? wrapped("Some", source(*s.source, in + 1), in) : "None"},
       {"resolution", name(s.resolution)},
       {"frame_rate", name(s.frame_rate)},
       {"protection_enabled", boolean(s.protection_enabled)},
       {"nudity_guard", boolean(s.nudity_guard)},
       {"model", name(s.model)},
       {"threshold", shortest(s.threshold)},
       {"labels", list(labels, in)},
       {"scan_before_show", boolean(s.scan_before_show)},
       {"scene_guard", boolean(s.scene_guard)},
       {"hold_ms", std::to_string(s.hold_ms)},
       {"censor_area", shortest(s.censor_area)},
       {"style", name(s.style)},
       {"censor_color", list(colour, in)},
       {"censor_image", s.censor_image ? wrapped("Some", text_literal(s.censor_image->string()), in) : "None"},
       {"scope", name(s.scope)},
       {"strength", shortest(s.strength)},
       {"virtual_camera", boolean(s.virtual_camera)},
       {"stream_delay_ms", std::to_string(s.stream_delay_ms)},
       {"hotkeys", hotkeys},
       {"show_detections", boolean(s.show_detections)},
       {"show_preview", boolean(s.show_preview)},
       {"text_guard", boolean(s.text_guard)},
       {"text_terms", list(terms, in)},
       {"text_system_names", boolean(s.text_system_names)},
       {"text_emails", boolean(s.text_emails)},
       {"text_phones", boolean(s.text_phones)},
       {"auto_update", boolean(s.auto_update)},
       {"discord_presence", boolean(s.discord_presence)},
       {"language", name(s.language)},
       {"last_version", text_literal(s.last_version)},
       {"accepted_terms", std::to_string(s.accepted_terms)}},
      level);
}

}  // namespace veilcaster::engine::debug_form
