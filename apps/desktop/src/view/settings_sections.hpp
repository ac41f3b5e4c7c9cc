#pragma once
// The settings panel below the categories: the Hotkeys, Language, Updates, Legal and Debug
// sections, as plain values worked out from the view's state. (The Discord section is
// discord/presence_section.hpp, the banners that close the panel view/status_banners.hpp.)
// QML draws them as they come.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/insights_export.hpp"
#include "hotkeys/hotkey_action.hpp"
#include "update/update_state.hpp"
#include "veilcaster/core/settings.hpp"
#include "view/colour.hpp"

namespace veilcaster::view {

// One hotkey row: its label and its key chip, which shows the binding, or the recording cap
// while this row's slot is being recorded.
struct HotkeyRow {
  hotkeys::HotkeyAction action = hotkeys::HotkeyAction::Blackout;
  std::string chip_id;  // "hk-" and the action's name
  std::string label;
  bool recording = false;
  std::string chip_text;  // the binding's display text, or the recording cap's text
};

// `keypad_refused`: a keypad key was pressed during this recording; the cap says why it was not
// taken instead of asking for keys.
HotkeyRow hotkey_row(std::optional<hotkeys::HotkeyAction> recording, std::string_view label,
                     hotkeys::HotkeyAction action, std::string_view binding, bool keypad_refused = false);

// Blackout, protection and dump, in this order.
std::vector<HotkeyRow> hotkey_rows(const core::Hotkeys& hotkeys, std::optional<hotkeys::HotkeyAction> recording,
                                   bool keypad_refused);

struct UpdateSection {
  std::string state_line;
  Colour line_colour;
  bool offers_install = false;  // the install button instead of the check button
  std::string button_text;
};

// The state line: the running version, the check's progress or result, the download's share.
std::string update_state_line(const update::UpdateState& state);
UpdateSection update_section(const update::UpdateState& state);

struct LegalLink {
  std::string id;
  std::string label;
  std::string url;
};

// Terms, privacy, licences and legal notice, addressed for the current language.
std::vector<LegalLink> legal_links();

struct SettingRowTexts {
  std::string title;
  std::string description;
};

struct DebugSection {
  SettingRowTexts detections;
  bool show_detections = false;
  SettingRowTexts capture;
  bool capture_visible = false;
  SettingRowTexts insights;
  std::string save_text;
  std::optional<std::string> notice;  // the last insights export's result
  Colour notice_colour;
};

DebugSection debug_section(const core::Settings& settings, bool capture_visible,
                           const std::optional<actions::ExportNotice>& notice);

}  // namespace veilcaster::view
