/*
 * Turns error texts from the engine and the settings file into coloured banners in a fixed order.
 * Both public functions build a fresh list per call and return an empty one when nothing is wrong,
 * so a banner disappears once its error is cleared. Red is used for the detector's error, amber
 * for the rest.
 */
#include "view/status_banners.hpp"

#include "veilcaster/core/translation.hpp"

namespace veilcaster::view {
namespace {

StatusBanner red(std::string text) {
  return {std::move(text), Colour{palette::kRed}, Colour{palette::kRed, 41.0f / 255.0f}};
}

StatusBanner amber(std::string text) {
  return {std::move(text), Colour{palette::kAmber}, Colour{palette::kAmber, 36.0f / 255.0f}};
}

std::string titled(std::string_view title, const std::string& text) { return std::string(title) + ": " + text; }

}  // namespace

std::vector<StatusBanner> status_banners(const engine::Status& status, const core::Settings& settings) {
  std::vector<StatusBanner> banners;
  // Detector and capture errors are shown whatever the switches say, unlike the scene and text
  // errors below.
  if (status.detector_error) banners.push_back(red(*status.detector_error));
  if (status.scene_error && settings.scene_guard)
    banners.push_back(
        amber(titled(core::tr("Scene check unavailable", "Szenen-Check nicht verfügbar"), *status.scene_error)));
  if (status.text_error && settings.text_guard)
    banners.push_back(
        amber(titled(core::tr("Text check unavailable", "Text-Prüfung nicht verfügbar"), *status.text_error)));
  if (status.capture_error) banners.push_back(amber(*status.capture_error));
  return banners;
}

std::vector<StatusBanner> settings_file_banners(const std::optional<core::SettingsRejection>& load_rejection,
                                                const std::optional<std::string>& settings_save_error) {
  std::vector<StatusBanner> banners;
  if (load_rejection) {
    // The second sentence depends on whether the rejected file could be put aside: with a path it
    // names the place, without one it says that the old file could not be kept.
    const std::string kept = load_rejection->kept_as
                                 ? core::fill_placeholders(
                                       core::tr("The defaults are in use; the old file was kept as {}",
                                                "Es gelten die Standardwerte; die alte Datei liegt unter {}"),
                                       {load_rejection->kept_as->string()})
                                 : std::string(core::tr(
                                       "The defaults are in use; the old file could not be kept",
                                       "Es gelten die Standardwerte; die alte Datei konnte nicht gesichert werden"));
    // Reads as "Settings could not be read: reason. The defaults are in use; …", so the reason
    // should not end with its own full stop.
    banners.push_back(amber(titled(core::tr("Settings could not be read", "Einstellungen konnten nicht gelesen werden"),
                                   load_rejection->reason) +
                            ". " + kept));
  }
  // Independent of the load problem, so both banners can show together.
  if (settings_save_error)
    banners.push_back(
        amber(titled(core::tr("Settings not saved", "Einstellungen nicht gespeichert"), *settings_save_error)));
  return banners;
}

}  // namespace veilcaster::view
