#pragma once
// The persistent settings record and its small enumerations.
//
// Plain value types: copying makes a fully independent deep copy, so a copy can be handed to
// another thread and changed there. Nothing here checks ranges or repairs values; each reader
// decides what a value means (a negative threshold or an empty label list is kept as it is).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "veilcaster/core/error.hpp"

namespace veilcaster::core {

// Each enumeration's value is stored as one byte; the names are in settings_names.hpp.

enum class Resolution : std::uint8_t { P720, P1080, P1440, P2160 };

enum class FrameRate : std::uint8_t { Fps30, Fps60 };

// Size of the body-part detector.
enum class Model : std::uint8_t { Fast, Accurate, Max };

enum class Style : std::uint8_t { Blur, Pixelate, Color, Image };

enum class Scope : std::uint8_t { Regions, FullFrame };

enum class Language : std::uint8_t {
  Auto,
  English,
  German,
  Spanish,
  French,
  PortugueseBr,
  Turkish,
  Arabic,
  Hindi,
  Japanese,
  ChineseSimplified,
  ChineseTraditional,
};

// The body-part detector's classes; the value is the model's class index.
enum class Label : std::uint8_t {
  FemaleGenitaliaCovered,
  FaceFemale,
  ButtocksExposed,
  FemaleBreastExposed,
  FemaleGenitaliaExposed,
  MaleBreastExposed,
  AnusExposed,
  FeetExposed,
  BellyCovered,
  FeetCovered,
  ArmpitsCovered,
  ArmpitsExposed,
  FaceMale,
  BellyExposed,
  MaleGenitaliaExposed,
  AnusCovered,
  FemaleBreastCovered,
  ButtocksCovered,
};

inline constexpr std::size_t label_count = 18;

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// The output frame size of a resolution (all 16:9).
constexpr FrameSize output_size(Resolution resolution) {
  switch (resolution) {
    case Resolution::P720: return {1280, 720};
    case Resolution::P1080: return {1920, 1080};
    case Resolution::P1440: return {2560, 1440};
    case Resolution::P2160: return {3840, 2160};
  }
  return {1920, 1080};
}

// The chosen capture source. The alternatives' order is their stored value (Display 0 ...
// TestPattern 3). Two sources are equal when the alternative and every field match.
struct SourceId {
  struct Display {
    std::uint32_t id = 0;
    friend bool operator==(const Display&, const Display&) = default;
  };
  struct Window {
    std::uint32_t id = 0;
    std::string app;
    std::string title;
    friend bool operator==(const Window&, const Window&) = default;
  };
  struct Camera {
    std::string selector;
    friend bool operator==(const Camera&, const Camera&) = default;
  };
  struct TestPattern {
    friend bool operator==(const TestPattern&, const TestPattern&) = default;
  };

  std::variant<Display, Window, Camera, TestPattern> value;

  template <class Alternative>
  bool is() const {
    return std::holds_alternative<Alternative>(value);
  }
  template <class Alternative>
  const Alternative* get_if() const {
    return std::get_if<Alternative>(&value);
  }
  template <class Alternative>
  Alternative* get_if() {
    return std::get_if<Alternative>(&value);
  }

  friend bool operator==(const SourceId&, const SourceId&) = default;
};

// The three global hotkeys: an accelerator text ("Alt+Shift+KeyB") or "Mouse3"/"Mouse4"/"Mouse5".
// Stored as given; parsing belongs to the user interface.
struct Hotkeys {
  std::string blackout = "Alt+Shift+KeyB";
  std::string protection = "Alt+Shift+KeyP";
  std::string dump = "Alt+Shift+KeyD";

  friend bool operator==(const Hotkeys&, const Hotkeys&) = default;
};

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Whether a label belongs to the set that is censored by default.
constexpr bool censored_by_default(Label label) {
  switch (label) {
    case Label::ButtocksExposed:
    case Label::FemaleBreastExposed:
    case Label::FemaleGenitaliaExposed:
    case Label::AnusExposed:
    case Label::MaleGenitaliaExposed: return true;
    default: return false;
  }
}

// The default label list: every label of the default set, in class order.
std::vector<Label> default_labels();

// A default-constructed record holds the defaults. The member order is the key order of the
// settings file and of the insights report.
struct Settings {
  std::optional<SourceId> source;
  Resolution resolution = Resolution::P1080;
  FrameRate frame_rate = FrameRate::Fps60;
  bool protection_enabled = true;
  bool nudity_guard = true;
  Model model = Model::Accurate;
  float threshold = 0.3f;
  std::vector<Label> labels = default_labels();
  bool scan_before_show = true;
  bool scene_guard = true;
  std::uint32_t hold_ms = 600;
  float censor_area = 3.0f;
  Style style = Style::Blur;
  Rgb censor_color{18, 18, 23};
  std::optional<std::filesystem::path> censor_image;
  Scope scope = Scope::Regions;
  float strength = 0.8f;
  bool virtual_camera = true;
  std::uint32_t stream_delay_ms = 0;
  Hotkeys hotkeys;
  bool show_detections = false;
  bool show_preview = true;
  bool text_guard = true;
  std::vector<std::string> text_terms;
  bool text_system_names = true;
  bool text_emails = false;
  bool text_phones = false;
  bool auto_update = true;
  bool discord_presence = true;
  Language language = Language::Auto;
  std::string last_version;
  std::uint32_t accepted_terms = 0;

  // The record in "settings.toml" of the application data folder (settings_file.hpp). Never
  // fails: a missing file gives the defaults silently; a file that cannot be read or understood
  // gives the defaults with a warning, after it was copied aside as "settings.toml.bad".
  static Settings load();
  // Writes the record atomically, creating the folder first. The error is the failed step's own.
  Status save() const;

  friend bool operator==(const Settings&, const Settings&) = default;
};

}  // namespace veilcaster::core
