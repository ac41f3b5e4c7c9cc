#pragma once
// What the main window's sources sidebar, preview header and first-run terms overlay show,
// worked out from the view's state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/shared_state.hpp"
#include "veilcaster/media/source_entry.hpp"
#include "view/colour.hpp"

namespace veilcaster::view {

// The first listed entry that is the chosen source; none when no source is chosen or the
// chosen one is not (or not yet) listed.
const media::SourceEntry* selected_entry(const std::vector<media::SourceEntry>& sources,
                                         const std::optional<core::SourceId>& chosen);

// One row of the sources list as it is drawn.
struct SourceRow {
  std::string name;
  std::string detail;
  std::string_view icon;
  bool selected = false;
  core::SourceId source;

  friend bool operator==(const SourceRow&, const SourceRow&) = default;
};

// The entries of the tab, in list order. Every entry equal to the chosen source is selected.
std::vector<SourceRow> source_rows(const std::vector<media::SourceEntry>& sources, std::uint8_t tab,
                                   const std::optional<core::SourceId>& chosen);

// The text shown in place of an empty list: none while a listing runs.
std::optional<std::string_view> empty_list_text(std::uint8_t tab, bool loading);

struct TabLook {
  std::uint8_t value = 0;
  std::string_view text;
  bool selected = false;
};
std::vector<TabLook> source_tabs(std::uint8_t selected_tab);

// The refresh icon is violet while a listing runs.
Colour refresh_icon_colour(bool loading);

struct PreviewHeading {
  std::string name;
  std::string info;
};
PreviewHeading preview_heading(const core::Settings& settings, const std::vector<media::SourceEntry>& sources,
                               const engine::Stats& stats, const engine::Status& status);

// The first-run overlay stays until the terms are accepted.
bool terms_overlay_shown(const core::Settings& settings);

}  // namespace veilcaster::view
