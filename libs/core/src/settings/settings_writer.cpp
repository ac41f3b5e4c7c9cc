// The settings file's fixed layout: root keys in field order, then the source table (when the
// source is a display, window or camera) and the hotkeys table, each after one empty line.
#include <string>
#include <variant>

#include <fmt/format.h>

#include "settings/toml_text.hpp"
#include "veilcaster/core/settings_file.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/settings_names.hpp"
#include "veilcaster/core/text.hpp"

namespace veilcaster::core {
namespace {

// Appends TOML text in call order. TOML assigns a key to the last header above it, so root keys
// must be written before the first table() call.
class Writer {
 public:
  // value is written as it stands and must already be valid TOML; texts go through quoted() first.
  void line(std::string_view key, std::string_view value) {
    fmt::format_to(std::back_inserter(text_), "{} = {}\n", key, value);
  }
  void boolean(std::string_view key, bool value) { line(key, value ? "true" : "false"); }
  void number(std::string_view key, std::uint32_t value) { line(key, fmt::format("{}", value)); }
  void real(std::string_view key, float value) { line(key, toml_text::float_text(value)); }
  template <class Enum>
  void variant(std::string_view key, Enum value) {
    line(key, toml_text::quoted(variant_name(value)));
  }
  // The check comes before the append, so a failed call adds nothing to the text.
  Status string(std::string_view key, std::string_view value) {
    if (!is_valid_utf8(value)) return fail("text contains invalid UTF-8 characters");
    line(key, toml_text::quoted(value));
    return {};
  }

  // Empty: "[]"; one element on the key's line; more: one indented line each, all with a comma.
  void array(std::string_view key, const std::vector<std::string>& elements) {
    // The elements must be finished TOML values as well. An empty list is written out rather than
    // left out, because the reader would replace an absent key with the default list.
    if (elements.size() < 2) {
      line(key, elements.empty() ? "[]" : fmt::format("[{}]", elements.front()));
      return;
    }
    fmt::format_to(std::back_inserter(text_), "{} = [\n", key);
    for (const auto& element : elements) fmt::format_to(std::back_inserter(text_), "    {},\n", element);
    text_ += "]\n";
  }

  // The leading newline makes the empty line before each header.
  void table(std::string_view path) { fmt::format_to(std::back_inserter(text_), "\n[{}]\n", path); }

  std::string take() && { return std::move(text_); }

 private:
  std::string text_;
};

// Prepares texts for Writer::array, which neither quotes nor checks. The first invalid text fails
// the whole list.
Result<std::vector<std::string>> quoted_all(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& text : texts) {
    if (!is_valid_utf8(text)) return fail("text contains invalid UTF-8 characters");
    out.push_back(toml_text::quoted(text));
  }
  return out;
}

// Produces the shapes read_source accepts: display 2 becomes "Display = 2" under [source]. A test
// pattern matches no branch and writes nothing here, as settings_to_toml has already written it as
// a root key.
Status write_source_table(Writer& w, const SourceId& source) {
  if (const auto* display = source.get_if<SourceId::Display>()) {
    w.table("source");
    w.number("Display", display->id);
  } else if (const auto* window = source.get_if<SourceId::Window>()) {
    // The dotted header nests the window inside source, so the reader finds a source table with
    // the single key Window.
    w.table("source.Window");
    w.number("id", window->id);
    if (auto ok = w.string("app", window->app); !ok) return ok;
    if (auto ok = w.string("title", window->title); !ok) return ok;
  } else if (const auto* camera = source.get_if<SourceId::Camera>()) {
    w.table("source");
    if (auto ok = w.string("Camera", camera->selector); !ok) return ok;
  }
  return {};
}

}  // namespace

// Returns either the complete text or an error, never a part of it. Keys here must match the names
// settings_from_toml looks up, or a saved value comes back as its default.
Result<std::string> settings_to_toml(const Settings& s) {
  Writer w;
  // A plain string value, so it belongs with the root keys, ahead of every table header.
  if (s.source && s.source->is<SourceId::TestPattern>()) w.line("source", "\"TestPattern\"");
  w.variant("resolution", s.resolution);
  w.variant("frame_rate", s.frame_rate);
  w.boolean("protection_enabled", s.protection_enabled);
  w.boolean("nudity_guard", s.nudity_guard);
  w.variant("model", s.model);
  w.real("threshold", s.threshold);
  std::vector<std::string> labels;
  for (Label label : s.labels) labels.push_back(toml_text::quoted(variant_name(label)));
  w.array("labels", labels);
  w.boolean("scan_before_show", s.scan_before_show);
  w.boolean("scene_guard", s.scene_guard);
  w.number("hold_ms", s.hold_ms);
  w.real("censor_area", s.censor_area);
  w.variant("style", s.style);
  // Three elements always take the multi-line form: "censor_color = [", one indented number with a
  // comma per line, then "]".
  w.array("censor_color", {fmt::format("{}", s.censor_color.red), fmt::format("{}", s.censor_color.green),
                           fmt::format("{}", s.censor_color.blue)});
  // TOML has no null, so an unset image is expressed by leaving the key out.
  if (s.censor_image) {
    const auto path = platform::path_utf8(*s.censor_image);
    if (!path) return fail("path contains invalid UTF-8 characters");
    w.line("censor_image", toml_text::quoted(*path));
  }
  w.variant("scope", s.scope);
  w.real("strength", s.strength);
  w.boolean("virtual_camera", s.virtual_camera);
  w.number("stream_delay_ms", s.stream_delay_ms);
  w.boolean("show_detections", s.show_detections);
  w.boolean("show_preview", s.show_preview);
  w.boolean("text_guard", s.text_guard);
  // User texts may hold invalid UTF-8, unlike the fixed label names above, so they are checked
  // while being quoted.
  auto terms = quoted_all(s.text_terms);
  if (!terms) return std::unexpected(terms.error());
  w.array("text_terms", *terms);
  w.boolean("text_system_names", s.text_system_names);
  w.boolean("text_emails", s.text_emails);
  w.boolean("text_phones", s.text_phones);
  w.boolean("auto_update", s.auto_update);
  w.boolean("discord_presence", s.discord_presence);
  w.variant("language", s.language);
  if (auto ok = w.string("last_version", s.last_version); !ok) return std::unexpected(ok.error());
  w.number("accepted_terms", s.accepted_terms);

  // From here on only tables follow; a root key added below this point would be read as part of
  // source or hotkeys. Without a source, neither key nor table is written.
  if (s.source) {
    if (auto ok = write_source_table(w, *s.source); !ok) return std::unexpected(ok.error());
  }
  // Written even when the texts are empty, so that an emptied hotkey is not read back as its
  // default.
  w.table("hotkeys");
  for (auto [key, text] : {std::pair{"blackout", &s.hotkeys.blackout}, std::pair{"protection", &s.hotkeys.protection},
                           std::pair{"dump", &s.hotkeys.dump}}) {
    if (auto ok = w.string(key, *text); !ok) return std::unexpected(ok.error());
  }
  return std::move(w).take();
}

}  // namespace veilcaster::core
