#pragma once
// The settings panel's small controls as data: the option groups with their lists, the slider
// rows, the censor-colour swatches and the category switches. Each function reads settings
// and returns what one control shows; the clicks come back with the values shown here.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veilcaster/core/settings.hpp"
#include "view/sliders.hpp"

namespace veilcaster::view {

// The censor colours offered; the first is the default censor colour.
inline constexpr std::array<core::Rgb, 8> kCensorPalette{{{18, 18, 23},
                                                          {245, 245, 247},
                                                          {124, 92, 255},
                                                          {255, 59, 92},
                                                          {255, 149, 0},
                                                          {255, 214, 10},
                                                          {48, 209, 88},
                                                          {10, 132, 255}}};

// The labels that get a switch of their own; the others keep what the settings hold for them.
inline constexpr std::array<core::Label, 10> kCategoryLabels{core::Label::FemaleBreastExposed,
                                                             core::Label::FemaleGenitaliaExposed,
                                                             core::Label::MaleGenitaliaExposed,
                                                             core::Label::ButtocksExposed,
                                                             core::Label::AnusExposed,
                                                             core::Label::FemaleBreastCovered,
                                                             core::Label::FemaleGenitaliaCovered,
                                                             core::Label::ButtocksCovered,
                                                             core::Label::MaleBreastExposed,
                                                             core::Label::BellyExposed};

struct OptionLook {
  std::uint8_t value = 0;
  std::string text;
  bool selected = false;
};

// The options of the group "res", "fps", "model", "style", "scope" or "language" in display
// order, the one whose value is `current` selected. Another group has none.
std::vector<OptionLook> option_group(std::string_view group, std::uint8_t current);

// The value the group's setting has in `settings`; nothing for a group without a setting.
std::optional<std::uint8_t> option_value(std::string_view group, const core::Settings& settings);

// Whether `value` is one of the group's options.
bool is_option(std::string_view group, int value);

// Sets the group's setting to `value`; false (and nothing changed) for an unknown group or a
// value outside the group's list.
bool apply_option(core::Settings& settings, std::string_view group, int value);

struct SliderLook {
  std::string id;       // "slider-" + the kind's name
  float position = 0;   // 0..1
  std::string value_text;
};

std::string_view slider_kind_name(SliderKind kind);
SliderLook slider_look(const core::Settings& settings, SliderKind kind);

struct SwatchLook {
  std::string id;  // "color-" + position
  core::Rgb colour;
  bool selected = false;  // all three bytes equal the censor colour
};
std::vector<SwatchLook> swatches(const core::Rgb& censor_color);

struct CategoryLook {
  std::string id;  // "label-" + the label's name
  core::Label label{};
  std::string title;
  bool on = false;  // listed in the labels, once or more
};
std::vector<CategoryLook> category_toggles(const std::vector<core::Label>& labels);

// A category switch's click: every copy of the label goes; a switch that showed off appends it.
void toggle_label(std::vector<core::Label>& labels, core::Label label, bool shown);

// The setting a switch of the panel shows and flips, by the switch's element id; null for an id
// that is no such switch.
using SwitchSetting = bool core::Settings::*;
SwitchSetting switch_setting(std::string_view id);

}  // namespace veilcaster::view
