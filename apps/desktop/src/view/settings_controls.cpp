/*
 * Maps between the settings and the values, texts and selections of the panel's small controls. A
 * group name picks a choice list in options_of and a settings member in with_group_setting;
 * option_group and option_value read through these, and apply_option writes back only what
 * is_option has accepted. Slider, swatch and category data is worked out afresh from the arguments
 * on each call, while switch_setting hands out member pointers so that a caller can read or flip a
 * boolean by its id. Apart from constant tables, nothing is kept between calls.
 */
#include "view/settings_controls.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "veilcaster/core/settings_names.hpp"
#include "veilcaster/core/translation.hpp"
#include "view/control_texts.hpp"

namespace veilcaster::view {
namespace {

struct Option {
  std::uint8_t value;
  std::string text;
};

template <class Enum>
std::uint8_t value_byte(Enum value) {
  return static_cast<std::uint8_t>(std::to_underlying(value));
}

// The values must run from 0 without gaps, because is_option tests a value against the list's
// length alone. A new group needs a branch here and one in with_group_setting: without the second,
// apply_option returns false and changes nothing.
std::vector<Option> options_of(std::string_view group) {
  using core::tr;
  if (group == "res") return {{0, "720p"}, {1, "1080p"}, {2, "1440p"}, {3, "4K"}};
  if (group == "fps") return {{0, "30 FPS"}, {1, "60 FPS"}};
  if (group == "model")
    return {{0, std::string(tr("Fast", "Schnell"))}, {1, std::string(tr("Accurate", "Genau"))}, {2, "Max"}};
  if (group == "style") {
    return {{0, std::string(tr("Blur", "Unschärfe"))},
            {1, std::string(tr("Pixelate", "Verpixeln"))},
            {2, std::string(tr("Color", "Farbe"))},
            {3, std::string(tr("Image", "Bild"))}};
  }
  if (group == "scope")
    return {{0, std::string(tr("Regions", "Bereiche"))}, {1, std::string(tr("Full frame", "Ganzes Bild"))}};
  if (group == "language") {
    std::vector<Option> languages;
    // The values are the enumerators' own numbers, not list positions, so here the rule of no gaps
    // rests on core::Language itself.
    for (const auto language : core::all_variants<core::Language>()) {
      languages.push_back({value_byte(language), std::string(core::language_name(language))});
    }
    return languages;
  }
  return {};
}

// Calls `use` with the setting that the option group sets; false for a group without one.
template <class AnySettings, class Use>
bool with_group_setting(AnySettings& settings, std::string_view group, Use&& use) {
  // The comma operator drops whatever `use` returns, so true means that the group was found, not
  // that a value changed. The fields have different enum types, hence the generic callables passed
  // in.
  if (group == "res") return use(settings.resolution), true;
  if (group == "fps") return use(settings.frame_rate), true;
  if (group == "model") return use(settings.model), true;
  if (group == "style") return use(settings.style), true;
  if (group == "scope") return use(settings.scope), true;
  if (group == "language") return use(settings.language), true;
  return false;
}

// A number with one decimal, rounded half away from zero; a value that is not finite shows as 0.0.
std::string one_decimal_text(float value) {
  if (!std::isfinite(value)) return "0.0";
  // Rounding before formatting settles the ties: 1.25 becomes 12.5 tenths, then 13, and prints as
  // "1.3".
  const double tenths = std::round(static_cast<double>(value) * 10.0);
  return fmt::format("{:.1f}", tenths / 10.0);
}

std::string slider_value_text(const core::Settings& settings, SliderKind kind) {
  switch (kind) {
    case SliderKind::Threshold: return whole_number_text(settings.threshold * 100.0f) + "%";
    case SliderKind::Strength: return whole_number_text(settings.strength * 100.0f) + "%";
    case SliderKind::Hold: return one_decimal_text(static_cast<float>(settings.hold_ms) / 1000.0f) + "s";
    // The factor shown is one more than the stored value: a censor_area of 0.5 prints as "×1.5",
    // and 0 as "×1.0".
    case SliderKind::Padding: return "×" + one_decimal_text(settings.censor_area + 1.0f);
    case SliderKind::Delay: return delay_value_text(settings.stream_delay_ms);
  }
  return {};
}

}  // namespace

std::vector<OptionLook> option_group(std::string_view group, std::uint8_t current) {
  std::vector<OptionLook> looks;
  // The list is a temporary made for this call, so its texts can be moved out. A `current` that is
  // not in the list leaves every option unselected.
  for (auto& option : options_of(group))
    looks.push_back({option.value, std::move(option.text), option.value == current});
  return looks;
}

std::optional<std::uint8_t> option_value(std::string_view group, const core::Settings& settings) {
  std::optional<std::uint8_t> value;
  // The callback runs only for a known group; otherwise `value` stays empty.
  with_group_setting(settings, group, [&](const auto& field) { value = value_byte(field); });
  return value;
}

bool is_option(std::string_view group, int value) {
  // "res" has four options, so 3 passes and 4 does not. An unknown group has an empty list and
  // refuses every value.
  return value >= 0 && static_cast<std::size_t>(value) < options_of(group).size();
}

bool apply_option(core::Settings& settings, std::string_view group, int value) {
  // This must come before the cast below, which would store a number that no enumerator has
  // without complaint.
  if (!is_option(group, value)) return false;
  return with_group_setting(settings, group, [value]<class Enum>(Enum& field) { field = static_cast<Enum>(value); });
}

// These names become part of element ids, so they are not translated; changing one changes the id
// that slider_look gives.
std::string_view slider_kind_name(SliderKind kind) {
  switch (kind) {
    case SliderKind::Threshold: return "Threshold";
    case SliderKind::Strength: return "Strength";
    case SliderKind::Hold: return "Hold";
    case SliderKind::Padding: return "Padding";
    case SliderKind::Delay: return "Delay";
  }
  return {};
}

SliderLook slider_look(const core::Settings& settings, SliderKind kind) {
  return {"slider-" + std::string(slider_kind_name(kind)), slider_position(settings, kind),
          slider_value_text(settings, kind)};
}

std::vector<SwatchLook> swatches(const core::Rgb& censor_color) {
  std::vector<SwatchLook> looks;
  for (std::size_t i = 0; i < kCensorPalette.size(); ++i) {
    // The palette's colours all differ, so at most one swatch is selected, and none for a colour
    // outside the palette. {255, 149, 0} selects "color-4".
    looks.push_back({fmt::format("color-{}", i), kCensorPalette[i], kCensorPalette[i] == censor_color});
  }
  return looks;
}

std::vector<CategoryLook> category_toggles(const std::vector<core::Label>& labels) {
  std::vector<CategoryLook> looks;
  for (const auto label : kCategoryLabels) {
    // The id is built from the variant name and the title from the display name, so the wording
    // can change without touching the id.
    looks.push_back({"label-" + std::string(core::variant_name(label)), label, std::string(core::display_name(label)),
                     std::ranges::find(labels, label) != labels.end()});
  }
  return looks;
}

void toggle_label(std::vector<core::Label>& labels, core::Label label, bool shown) {
  // Erasing first keeps the label from being listed twice, even when `shown` is false for a label
  // already in the list. {A, B, A} becomes {B} when A showed on, and {B, A} when it showed off.
  std::erase(labels, label);
  if (!shown) labels.push_back(label);
}

SwitchSetting switch_setting(std::string_view id) {
  static constexpr std::pair<std::string_view, SwitchSetting> kSwitches[] = {
      {"show-preview", &core::Settings::show_preview},
      {"vcam", &core::Settings::virtual_camera},
      {"nudity", &core::Settings::nudity_guard},
      {"sbs", &core::Settings::scan_before_show},
      {"scene", &core::Settings::scene_guard},
      {"text-guard", &core::Settings::text_guard},
      {"text-system", &core::Settings::text_system_names},
      {"text-email", &core::Settings::text_emails},
      {"text-phone", &core::Settings::text_phones},
  };
  // The ids are matched exactly. Callers must test the result for null before applying it to a
  // Settings object.
  for (const auto& [name, setting] : kSwitches) {
    if (name == id) return setting;
  }
  return nullptr;
}

}  // namespace veilcaster::view
