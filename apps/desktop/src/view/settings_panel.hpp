#pragma once
// What the upper sections of the settings panel show: Output, Detection, Personal info, Censor
// and Categories. Pure functions of the settings and the view's copies; QML only binds to the
// maps and sends the clicks back with the values shown.

#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/camera_registration.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/shared_state.hpp"

namespace veilcaster::view {

// An option group's options as QML draws them: [{value, text, selected}].
QVariantList option_list(std::string_view group, const core::Settings& settings);

// A setting row with a switch: {title, description, on}.
QVariantMap switch_row(std::string_view title, std::string_view description, bool on);

// title; res, fps [{value, text, selected}]; preview, vcam {title, description, on};
// output {title, description, button}; delay {title, description}; delayHint (empty: none);
// cameraCard {shown, text, button, message, messageColour} (message empty: none; its texts
// follow what the user does before the camera can appear, `setup`)
QVariantMap output_section(const core::Settings& settings, bool output_window_held, engine::VcamState vcam,
                           const std::optional<actions::RegistrationStatus>& registration,
                           vcam::CameraSetup setup = vcam::CameraSetup::RegisterLibrary);

// title; nudity, sbs, scene {title, description, on}; model {title, description, options};
// sensitivity, hold, censorArea {title, description}; nudityRowsShown
QVariantMap detection_section(const core::Settings& settings, const engine::Status& status);

// title; guard, system, email, phone {title, description, on}; detailsShown; words {title,
// description}; terms [text]; editing; inputText (the typed text and the caret); placeholder;
// add
QVariantMap personal_info_section(const core::Settings& settings, const std::optional<std::string>& term_input,
                                  const std::vector<std::string>& system_names);

// title; style {title, options}; block ("" none, "color", "image"); swatchTitle;
// swatches [{id, colour, selected}]; image {title, description, thumbnail, source, caption,
// pick, remove, removeShown, problem (empty: none)}; scope {title, options}; strengthShown;
// strength {title}
QVariantMap censor_section(const core::Settings& settings, const std::optional<std::string>& import_problem);

// title; toggles [{id, label, title, on}]
QVariantMap categories_section(const core::Settings& settings);

// One map per slider kind, in kind order: {id, position, valueText}.
QVariantList slider_rows(const core::Settings& settings);

}  // namespace veilcaster::view
