/*
 * Keeps a copy of each settings panel section for QML and turns clicks into changes on the main
 * view. Data goes one way: when the view reports a change, every section is computed again from
 * its live settings and status, then one signal tells QML to reread them. Clicks don't touch the
 * copies; they go to the view as setting edits or calls, after ids and numbers coming from QML
 * have been checked where a bad one could do harm.
 */
#include "view/settings_panel_model.hpp"

#include "veilcaster/core/settings_names.hpp"
#include "veilcaster/core/translation.hpp"
#include "veilcaster/engine/system_names.hpp"
#include "view/main_view.hpp"
#include "view/settings_controls.hpp"
#include "view/settings_panel.hpp"

namespace veilcaster::view {
namespace {

// Accepts 0 to 4. The test comes before the cast because SliderKind is one byte wide: 256 would
// otherwise wrap to 0 and move the threshold slider.
std::optional<SliderKind> slider_kind(int kind) {
  if (kind < 0 || kind > static_cast<int>(SliderKind::Delay)) return std::nullopt;
  return static_cast<SliderKind>(kind);
}

}  // namespace

SettingsPanelModel::SettingsPanelModel(MainView& view) : QObject(&view), view_(view) {
  connect(&view_, &MainView::changed, this, &SettingsPanelModel::update);
  // Fills the copies at once, so that the first read by QML does not find empty maps.
  update();
}

void SettingsPanelModel::update() {
  const auto& settings = view_.live_settings();
  const auto title = core::tr("Settings", "Einstellungen");
  title_ = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
  output_ = output_section(settings, view_.output_window_open(), view_.status().vcam, view_.registration_status(),
                           view_.camera_setup());
  detection_ = detection_section(settings, view_.status());
  personal_info_ = personal_info_section(settings, view_.term_input(), engine::system_names_copy());
  censor_ = censor_section(settings, view_.censor_import_problem());
  categories_ = categories_section(settings);
  sliders_ = slider_rows(settings);
  // Emitted last, after all copies are replaced, so that a reader never sees new and old sections
  // mixed.
  emit changed();
}

void SettingsPanelModel::toggle(const QString& id, bool shown) {
  const auto setting = switch_setting(id.toStdString());
  // An unknown id yields a null member pointer, which must not be applied to the settings.
  if (setting == nullptr) return;
  view_.change_settings([setting, shown](core::Settings& settings) { settings.*setting = !shown; });
}

void SettingsPanelModel::selectOption(const QString& group, int value) {
  const std::string name = group.toStdString();
  if (!is_option(name, value)) return;
  // The lambda borrows the name and the value by reference, so it has to run before this method
  // returns.
  view_.change_settings([&](core::Settings& settings) { apply_option(settings, name, value); });
}

void SettingsPanelModel::pickColour(int rgb) {
  // 0xFF8000 becomes red 255, green 128, blue 0; bits above the lower 24 are dropped.
  const core::Rgb colour{static_cast<std::uint8_t>((rgb >> 16) & 0xFF), static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                         static_cast<std::uint8_t>(rgb & 0xFF)};
  view_.change_settings([colour](core::Settings& settings) { settings.censor_color = colour; });
}

void SettingsPanelModel::toggleLabel(int label, bool shown) {
  if (label < 0 || static_cast<std::size_t>(label) >= core::label_count) return;
  view_.change_settings([label = static_cast<core::Label>(label), shown](core::Settings& settings) {
    toggle_label(settings.labels, label, shown);
  });
}

void SettingsPanelModel::toggleOutputWindow() { view_.toggle_output_window(); }

void SettingsPanelModel::installCamera() { view_.install_virtual_camera(); }

void SettingsPanelModel::pickImage() { view_.pick_censor_image(); }

void SettingsPanelModel::removeImage() {
  view_.change_settings([](core::Settings& settings) { settings.censor_image.reset(); });
}

void SettingsPanelModel::clickTermInput() { view_.activateTermInput(); }

void SettingsPanelModel::clickTermAdd() { view_.addTerm(); }

void SettingsPanelModel::removeTerm(int index) { view_.remove_term(index); }

void SettingsPanelModel::setSliderBounds(int kind, double x, double y, double width, double height) {
  if (const auto slider = slider_kind(kind)) {
    view_.set_slider_bounds(
        *slider, {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height)});
  }
}

void SettingsPanelModel::pressSlider(int kind, double pointer_x) {
  // A press brings just the pointer's x, so the track's rectangle has to have been reported
  // through setSliderBounds before.
  if (const auto slider = slider_kind(kind)) view_.press_slider(*slider, static_cast<float>(pointer_x));
}

}  // namespace veilcaster::view
