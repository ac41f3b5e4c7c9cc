// Reads the settings record from TOML text. Strict about kinds and ranges, so a file that says
// something we do not understand is rejected as a whole instead of being half used.
//
// The only translation unit that includes the TOML reader; it is used header-only here with
// this configuration (no exceptions, the TOML 1.1 additions on).
#define TOML_HEADER_ONLY 1
// Without exceptions toml::parse returns a result holding either the table or the error, which
// settings_from_toml must test before using the table.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#include <toml++/toml.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "toml_screen.hpp"
#include "veilcaster/core/settings_file.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/settings_names.hpp"

namespace veilcaster::core {
namespace {

// Supplies the "found" half of the messages built by expected_kind.
std::string_view kind_name(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    default: return "a date or time";
  }
}

// The position is where the given node begins in the text, so passing a list element instead of
// its list points the user at the exact value.
Error error_at(const toml::node& node, std::string_view key, std::string_view problem) {
  const auto& begin = node.source().begin;
  return Error(fmt::format("{}: {} (line {}, column {})", key, problem, begin.line, begin.column));
}

// Returns std::unexpected so that each reader, whatever its Result type, can return it directly.
std::unexpected<Error> expected_kind(const toml::node& node, std::string_view key, std::string_view wanted) {
  return std::unexpected(error_at(node, key, fmt::format("expected {}, found {}", wanted, kind_name(node))));
}

// Only true and false are accepted; the integer 1 or the string "true" is an error.
Result<bool> read_bool(const toml::node& node, std::string_view key) {
  if (const auto* value = node.as_boolean()) return value->get();
  return expected_kind(node, key, "a boolean");
}

Result<std::uint32_t> read_u32(const toml::node& node, std::string_view key) {
  const auto* value = node.as_integer();
  if (value == nullptr) return expected_kind(node, key, "an integer");
  const std::int64_t number = value->get();
  // Checked while still 64 bits wide: after the cast, -1 would pass as 4294967295 and 4294967296
  // as 0.
  if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(error_at(node, key, fmt::format("{} is out of range 0 to 4294967295", number)));
  }
  return static_cast<std::uint32_t>(number);
}

// The nearest float. Beyond the float range a plain conversion is undefined, so the overflow
// to infinity is spelled out: values from 2^128 - 2^103 on round to infinity.
float nearest_float(double value) {
  // Halfway between the largest float and 2^128. A tie rounds to infinity, hence the >= below:
  // 3.4028235e38 stays the largest float, while 3.5e38 becomes infinity.
  constexpr double overflow = 0x1.ffffffp127;
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    const float limit = std::fabs(value) >= overflow ? std::numeric_limits<float>::infinity()
                                                     : std::numeric_limits<float>::max();
    return value > 0 ? limit : -limit;
  }
  // Infinities and NaN also arrive here, as the test above takes finite values only, and they keep
  // their kind in the conversion.
  return static_cast<float>(value);
}

Result<float> read_f32(const toml::node& node, std::string_view key) {
  if (const auto* value = node.as_floating_point()) return nearest_float(value->get());
  // A whole number written without a point, such as "strength = 1", is accepted too. Every 64-bit
  // integer lies within the float range, so nearest_float is not needed; large ones are merely
  // rounded.
  if (const auto* value = node.as_integer()) return static_cast<float>(value->get());
  return expected_kind(node, key, "a float");
}

Result<std::string> read_string(const toml::node& node, std::string_view key) {
  if (const auto* value = node.as_string()) return value->get();
  return expected_kind(node, key, "a string");
}

template <class Enum>
std::optional<Enum> enum_from_name(std::string_view name) {
  // The branch is compiled for Style alone; a Style value could not be returned as the optional of
  // another enum.
  if constexpr (std::is_same_v<Enum, Style>) {
    if (name == "Solid") return Style::Color;  // an older spelling, read but never written
  }
  return parse_variant<Enum>(name);
}

// A node that is neither a table nor an array counts as not empty, so a scalar under a variant
// name is refused by the callers.
bool is_empty_container(const toml::node& node) {
  if (const auto* table = node.as_table()) return table->empty();
  if (const auto* array = node.as_array()) return array->empty();
  return false;
}

// The exact name as a string, or a table with the name as its one key over an empty table or array.
template <class Enum>
Result<Enum> read_enum(const toml::node& node, std::string_view key) {
  // A view into the parsed node, not a copy; it stays valid because the node outlives this call.
  // Both style = "Solid" and style = { Solid = {} } end up with the name "Solid" here.
  std::optional<std::string_view> name;
  if (const auto* text = node.as_string()) {
    name = text->get();
  } else if (const auto* table = node.as_table();
             table && table->size() == 1 && is_empty_container(table->begin()->second)) {
    name = table->begin()->first.str();
  } else {
    // Also reached by a table with no key, with several keys, or with data under its one key.
    return expected_kind(node, key, "a variant name");
  }
  if (auto value = enum_from_name<Enum>(*name)) return *value;
  return std::unexpected(error_at(node, key, fmt::format("unknown variant \"{}\"", *name)));
}

// Reads every element with read_element under the list's own key, keeping order and duplicates.
// One bad element fails the whole list. An empty array gives an empty list, which differs from an
// absent key, where FieldReader leaves the default in place.
template <class T, class ReadElement>
Result<std::vector<T>> read_list(const toml::node& node, std::string_view key, ReadElement read_element) {
  const auto* array = node.as_array();
  if (array == nullptr) return expected_kind(node, key, "an array");
  std::vector<T> out;
  out.reserve(array->size());
  for (const toml::node& element : *array) {
    auto value = read_element(element, key);
    if (!value) return std::unexpected(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

// Takes the first three elements as red, green and blue and ignores later ones: [255, 0, 0, 9]
// reads as 255, 0, 0.
Result<Rgb> read_color(const toml::node& node, std::string_view key) {
  const auto* array = node.as_array();
  if (array == nullptr) return expected_kind(node, key, "an array");
  if (array->size() < 3) return std::unexpected(error_at(node, key, "expected three colour values"));
  std::uint8_t channel[3];
  for (std::size_t i = 0; i < 3; ++i) {
    // get() returns null past the end; the size check above rules that out for these three
    // indexes.
    const toml::node& element = *array->get(i);
    const auto* value = element.as_integer();
    if (value == nullptr) return expected_kind(element, key, "an integer");
    // Must come before the narrowing below, which would turn 256 into 0.
    if (value->get() < 0 || value->get() > 255) {
      return std::unexpected(error_at(element, key, fmt::format("{} is out of range 0 to 255", value->get())));
    }
    channel[i] = static_cast<std::uint8_t>(value->get());
  }
  return Rgb{channel[0], channel[1], channel[2]};
}

// Accepts a table with named fields or an array in the order id, app, title. Both forms only set
// the three pointers, so the value checks below are shared.
Result<SourceId::Window> read_window(const toml::node& node) {
  constexpr std::string_view key = "source.Window";
  const toml::node* id = nullptr;
  const toml::node* app = nullptr;
  const toml::node* title = nullptr;
  if (const auto* table = node.as_table()) {
    id = table->get("id");
    app = table->get("app");
    title = table->get("title");
    // After this loop none of the pointers is null, which the dereferences below rely on. A
    // missing field has no position of its own, so the error points at the window value.
    for (auto [name, field] : {std::pair{"id", id}, std::pair{"app", app}, std::pair{"title", title}}) {
      if (field == nullptr) return std::unexpected(error_at(node, key, fmt::format("missing field `{}`", name)));
    }
  } else if (const auto* array = node.as_array()) {
    // Elements after the third are ignored.
    if (array->size() < 3) return std::unexpected(error_at(node, key, "expected id, app and title"));
    id = array->get(0);
    app = array->get(1);
    title = array->get(2);
  } else {
    return expected_kind(node, key, "a table");
  }
  auto id_value = read_u32(*id, "source.Window.id");
  if (!id_value) return std::unexpected(id_value.error());
  auto app_value = read_string(*app, "source.Window.app");
  if (!app_value) return std::unexpected(app_value.error());
  auto title_value = read_string(*title, "source.Window.title");
  if (!title_value) return std::unexpected(title_value.error());
  return SourceId::Window{*id_value, std::move(*app_value), std::move(*title_value)};
}

// A successful read always holds a source; "no source" is expressed only by leaving the key out.
// The string form is for TestPattern, while kinds with data come as a table whose single key names
// the kind, such as { Display = 2 }.
Result<std::optional<SourceId>> read_source(const toml::node& node, std::string_view key) {
  if (const auto* text = node.as_string()) {
    if (text->get() == "TestPattern") return SourceId{SourceId::TestPattern{}};
    return std::unexpected(error_at(node, key, fmt::format("\"{}\" is not a source without data", text->get())));
  }
  const auto* table = node.as_table();
  if (table == nullptr) return expected_kind(node, key, "a string or a table");
  // Refuses an empty table as well as two kinds at once, and makes it valid to dereference the
  // first entry below.
  if (table->size() != 1) return std::unexpected(error_at(node, key, "expected exactly one source kind"));
  const auto entry = table->cbegin();
  const toml::node& value = entry->second;
  const std::string_view kind = entry->first.str();
  if (kind == "Display") {
    auto id = read_u32(value, "source.Display");
    if (!id) return std::unexpected(id.error());
    return SourceId{SourceId::Display{*id}};
  }
  if (kind == "Camera") {
    auto selector = read_string(value, "source.Camera");
    if (!selector) return std::unexpected(selector.error());
    return SourceId{SourceId::Camera{std::move(*selector)}};
  }
  if (kind == "Window") {
    auto window = read_window(value);
    if (!window) return std::unexpected(window.error());
    return SourceId{std::move(*window)};
  }
  // The table form { TestPattern = {} } is accepted as well; with data under the name it falls
  // through to the error.
  if (kind == "TestPattern" && is_empty_container(value)) return SourceId{SourceId::TestPattern{}};
  return std::unexpected(error_at(node, key, fmt::format("unknown source kind \"{}\"", kind)));
}

// A table of the three texts, or an array in the order blackout, protection, dump; what is
// missing keeps its default text.
Result<Hotkeys> read_hotkeys(const toml::node& node, std::string_view key) {
  // Starts with the default texts, so a field that is not given needs no further work.
  Hotkeys hotkeys;
  // texts and names are paired by index and also fix the array order, so change them together.
  std::string* texts[] = {&hotkeys.blackout, &hotkeys.protection, &hotkeys.dump};
  constexpr std::string_view names[] = {"blackout", "protection", "dump"};
  if (const auto* table = node.as_table()) {
    for (std::size_t i = 0; i < 3; ++i) {
      const toml::node* element = table->get(names[i]);
      if (element == nullptr) continue;
      auto text = read_string(*element, fmt::format("hotkeys.{}", names[i]));
      if (!text) return std::unexpected(text.error());
      *texts[i] = std::move(*text);
    }
    return hotkeys;
  }
  if (const auto* array = node.as_array()) {
    // A short array is fine: one element sets blackout alone. Elements after the third are
    // ignored.
    for (std::size_t i = 0; i < 3 && i < array->size(); ++i) {
      auto text = read_string(*array->get(i), fmt::format("hotkeys.{}", names[i]));
      if (!text) return std::unexpected(text.error());
      *texts[i] = std::move(*text);
    }
    return hotkeys;
  }
  return expected_kind(node, key, "a table or an array");
}

// Reads the present fields one by one and stops at the first error.
class FieldReader {
 public:
  // Keeps a reference only, so the parsed document must outlive the reader.
  explicit FieldReader(const toml::table& root) : root_(root) {}

  // An absent key and a failed read both leave target untouched. read is called with the node and
  // the key and must return a Result whose value can be assigned to T.
  template <class T, class Read>
  void operator()(std::string_view key, T& target, Read read) {
    if (error_) return;
    const toml::node* node = root_.get(key);
    if (node == nullptr) return;
    auto value = read(*node, key);
    if (value) {
      target = std::move(*value);
    } else {
      error_ = std::move(value.error());
    }
  }

  // Callable on an rvalue only, as it moves the error out and ends the reader's use.
  std::optional<Error> take_error() && { return std::move(error_); }

 private:
  const toml::table& root_;
  std::optional<Error> error_;
};

// The conversion goes through the platform seam because a std::filesystem::path built from a plain
// narrow string is not read as UTF-8 on Windows.
Result<std::optional<std::filesystem::path>> read_path(const toml::node& node, std::string_view key) {
  auto text = read_string(node, key);
  if (!text) return std::unexpected(text.error());
  return platform::path_from_utf8(*text);
}

}  // namespace

// Works in three stages: screen the raw text, parse it, then copy known keys over a default
// Settings. A failure in any stage returns an error and no settings.
Result<Settings> settings_from_toml(std::string_view text) {
  // Must stay ahead of toml::parse, so that a refused text never reaches the parser.
  if (auto refused = screen_toml_text(text)) return std::unexpected(std::move(*refused));
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const auto& error = parsed.error();
    return fail(fmt::format("{} (line {}, column {})", error.description(), error.source().begin.line,
                            error.source().begin.column));
  }
  // Refers into parsed, which therefore has to stay alive until all fields are read.
  const toml::table& root = parsed.table();

  // Begins with the defaults, which is how a file lacking some keys still loads.
  Settings s;
  // Keys of the root table without a matching call below are never looked up, so an unknown one is
  // ignored rather than refused.
  FieldReader field(root);
  field("source", s.source, read_source);
  field("resolution", s.resolution, read_enum<Resolution>);
  field("frame_rate", s.frame_rate, read_enum<FrameRate>);
  field("protection_enabled", s.protection_enabled, read_bool);
  field("nudity_guard", s.nudity_guard, read_bool);
  field("model", s.model, read_enum<Model>);
  field("threshold", s.threshold, read_f32);
  // The lambda supplies the third argument of read_list, since FieldReader passes only node and
  // key.
  field("labels", s.labels,
        [](const toml::node& node, std::string_view key) { return read_list<Label>(node, key, read_enum<Label>); });
  field("scan_before_show", s.scan_before_show, read_bool);
  field("scene_guard", s.scene_guard, read_bool);
  field("hold_ms", s.hold_ms, read_u32);
  field("censor_area", s.censor_area, read_f32);
  field("style", s.style, read_enum<Style>);
  field("censor_color", s.censor_color, read_color);
  field("censor_image", s.censor_image, read_path);
  field("scope", s.scope, read_enum<Scope>);
  field("strength", s.strength, read_f32);
  field("virtual_camera", s.virtual_camera, read_bool);
  field("stream_delay_ms", s.stream_delay_ms, read_u32);
  field("hotkeys", s.hotkeys, read_hotkeys);
  field("show_detections", s.show_detections, read_bool);
  field("show_preview", s.show_preview, read_bool);
  field("text_guard", s.text_guard, read_bool);
  field("text_terms", s.text_terms,
        [](const toml::node& node, std::string_view key) { return read_list<std::string>(node, key, read_string); });
  field("text_system_names", s.text_system_names, read_bool);
  field("text_emails", s.text_emails, read_bool);
  field("text_phones", s.text_phones, read_bool);
  field("auto_update", s.auto_update, read_bool);
  field("discord_presence", s.discord_presence, read_bool);
  field("language", s.language, read_enum<Language>);
  field("last_version", s.last_version, read_string);
  field("accepted_terms", s.accepted_terms, read_u32);
  // Has to be tested before s is returned: after an error s holds a mix of values read so far and
  // defaults.
  if (auto error = std::move(field).take_error()) return std::unexpected(std::move(*error));
  return s;
}

}  // namespace veilcaster::core
