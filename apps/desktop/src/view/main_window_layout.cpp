/*
 * Turns the settings, the listed sources and the engine's statistics and status into the texts,
 * rows and flags that the window draws. The functions keep no state of their own, so a caller runs
 * them again whenever an input changes. For the heading, preview_heading finds the chosen entry
 * through selected_entry and ends its info line with delay_suffix. The list side works by tab
 * number, which source_rows compares with source_tab_of.
 */
#include "view/main_window_layout.hpp"

#include <fmt/format.h>

#include "veilcaster/core/translation.hpp"
#include "view/control_texts.hpp"
#include "view/main_view.hpp"

namespace veilcaster::view {
namespace {

// A source that is none of the three tested kinds gets the monitor icon.
std::string_view source_icon(const core::SourceId& source) {
  if (source.is<core::SourceId::Window>()) return "window";
  if (source.is<core::SourceId::Camera>()) return "camera";
  if (source.is<core::SourceId::TestPattern>()) return "sparkles";
  return "monitor";
}

std::string_view model_name(core::Model model) {
  switch (model) {
    case core::Model::Fast: return core::tr("Fast", "Schnell");
    case core::Model::Accurate: return core::tr("Accurate", "Genau");
    case core::Model::Max: return "Max";
  }
  // Reached when the value matches no case above; it is then named like Accurate.
  return core::tr("Accurate", "Genau");
}

// Every rate other than Fps30 reads as 60.
int frames_per_second(core::FrameRate rate) { return rate == core::FrameRate::Fps30 ? 30 : 60; }

// The zero check comes first, so without a configured delay the suffix is empty even while
// delay_live is set.
std::string delay_suffix(const core::Settings& settings, const engine::Stats& stats, const engine::Status& status) {
  if (settings.stream_delay_ms == 0) return {};
  if (status.delay_live) {
    return fmt::format(" · {}", core::tr("Stream live (delay discarded)", "Stream live (Verzögerung verworfen)"));
  }
  std::string suffix = fmt::format(" · {} {}", core::tr("Stream", "Stream"),
                                   delay_value_text(settings.stream_delay_ms));
  const float delay_s = static_cast<float>(settings.stream_delay_ms) / 1000.0f;
  const float buffered_s = stats.delay_buffered_s;
  // Half a second of slack drops the note shortly before the buffer is full. With a delay of 10000
  // ms, 4.0 s buffered gives 10 > 4.5 and adds it; 9.5 s gives 10 > 10 and does not.
  if (delay_s > buffered_s + 0.5f) {
    suffix += fmt::format(" ({} {}/{} s)", core::tr("buffering", "puffert"), whole_number_text(buffered_s),
                          whole_number_text(delay_s));
  }
  return suffix;
}

}  // namespace

// The result points into `sources`, so it must not be kept once that vector changes or goes away.
const media::SourceEntry* selected_entry(const std::vector<media::SourceEntry>& sources,
                                         const std::optional<core::SourceId>& chosen) {
  if (!chosen) return nullptr;
  for (const auto& entry : sources) {
    if (entry.source == *chosen) return &entry;
  }
  return nullptr;
}

std::vector<SourceRow> source_rows(const std::vector<media::SourceEntry>& sources, std::uint8_t tab,
                                   const std::optional<core::SourceId>& chosen) {
  std::vector<SourceRow> rows;
  for (const auto& entry : sources) {
    if (source_tab_of(entry.source) != tab) continue;
    // `chosen` is tested before it is dereferenced, so without a choice no row is selected.
    rows.push_back(
        {entry.label, entry.detail, source_icon(entry.source), chosen && entry.source == *chosen, entry.source});
  }
  return rows;
}

// Does not look at the list itself: the caller has to know that it is empty. Any tab other than 0
// and 1 gets the camera text.
std::optional<std::string_view> empty_list_text(std::uint8_t tab, bool loading) {
  if (loading) return std::nullopt;
  if (tab == 0) return core::tr("No displays found.", "Keine Bildschirme gefunden.");
  if (tab == 1) return core::tr("No windows found.", "Keine Fenster gefunden.");
  return core::tr("No cameras found.", "Keine Kameras gefunden.");
}

std::vector<TabLook> source_tabs(std::uint8_t selected_tab) {
  return {{0, core::tr("Displays", "Bildschirme"), selected_tab == 0},
          {1, core::tr("Windows", "Fenster"), selected_tab == 1},
          {2, core::tr("Cameras", "Kameras"), selected_tab == 2}};
}

Colour refresh_icon_colour(bool loading) { return Colour{loading ? palette::kViolet : palette::kSecondary}; }

PreviewHeading preview_heading(const core::Settings& settings, const std::vector<media::SourceEntry>& sources,
                               const engine::Stats& stats, const engine::Status& status) {
  const auto* selected = selected_entry(sources, settings.source);
  // Also taken when a source is chosen but not listed, so the heading can say "No source" while
  // the settings still hold one.
  if (selected == nullptr) {
    return {std::string(core::tr("No source", "Keine Quelle")),
            std::string(core::tr("Pick a display, window or camera in Sources",
                                 "Wähle links einen Bildschirm, ein Fenster oder eine Kamera"))};
  }
  const auto size = core::output_size(settings.resolution);
  return {selected->label,
          fmt::format("Live · {}×{} · {} fps · {}{}", size.width, size.height, frames_per_second(settings.frame_rate),
                      model_name(settings.model), delay_suffix(settings, stats, status))};
}

// Any nonzero value counts as accepted.
bool terms_overlay_shown(const core::Settings& settings) { return settings.accepted_terms == 0; }

}  // namespace veilcaster::view
