#pragma once
// What the status strip at the bottom of the main window shows: the protection state in one
// word, the three stream actions with their hotkeys, and four live figures.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veilcaster/core/settings.hpp"
#include "veilcaster/engine/shared_state.hpp"
#include "veilcaster/vcam/camera_backend.hpp"
#include "view/colour.hpp"

namespace veilcaster::view {

struct StripInputs {
  const core::Settings& settings;
  bool source_chosen = false;  // set and listed
  bool blackout_active = false;
  const engine::Stats& stats;
  const engine::Status& status;
  vcam::CameraSetup camera_setup = vcam::CameraSetup::RegisterLibrary;
};

struct StripState {
  std::string_view title;
  std::string_view hint;
  std::string_view icon;
  Colour accent;
  Colour badge;
};

struct ActionButtonLook {
  std::string_view id;  // element id
  bool active = false;
  std::string_view icon;
  std::string_view label;
  std::string state_line;
  Colour active_colour;
  Colour active_tint;
  std::string keycap;  // empty: no keycap
};

struct StatusPillLook {
  std::string_view label;
  std::string value;
  Colour colour;
};

struct StripLook {
  StripState state;
  std::vector<ActionButtonLook> buttons;  // protection, blackout, and the delay while one is set
  std::vector<StatusPillLook> pills;      // output, AI, latency, camera
};

// The text guard has something to look for.
bool text_check_active(const core::Settings& settings);
// A switched-on check waits for its model. A scene or text model that failed no longer counts
// as starting; the state then depends on whether anything is still really checked.
bool models_starting(const core::Settings& settings, const engine::Status& status);
// A switched-on check really scans the frames: its model is ready. Only then may the program
// call the stream protected.
bool check_running(const core::Settings& settings, const engine::Status& status);

StripState strip_state(const StripInputs& in);
std::string ai_figure(const core::Settings& settings, const engine::Stats& stats, const engine::Status& status);
// "Not installed" names the registration Windows needs; on Linux nothing is installed, so a
// camera that cannot be served is "Unavailable".
StatusPillLook camera_pill(engine::VcamState vcam, vcam::CameraSetup setup = vcam::CameraSetup::RegisterLibrary);
StripLook status_strip(const StripInputs& in);

}  // namespace veilcaster::view
