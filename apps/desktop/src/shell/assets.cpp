/*
 * Answers lookups from one constant table that pairs each name with a function returning its
 * bytes; both methods scan it in order.
 */
#include "shell/assets.hpp"

#include <array>

#include "shell/embedded_assets.hpp"

namespace veilcaster {
namespace {

struct Asset {
  std::string_view name;
  std::string_view (*bytes)();
};

// The count must match the entries: one too many does not compile, while one too few leaves an
// empty name with a null function, which load("") would then call.
constexpr std::array<Asset, 14> kAssets{{
    {"icons/monitor.svg", embedded::icon_monitor},
    {"icons/window.svg", embedded::icon_window},
    {"icons/camera.svg", embedded::icon_camera},
    {"icons/shield.svg", embedded::icon_shield},
    {"icons/shield-off.svg", embedded::icon_shield_off},
    {"icons/eye-off.svg", embedded::icon_eye_off},
    {"icons/refresh.svg", embedded::icon_refresh},
    {"icons/video.svg", embedded::icon_video},
    {"icons/keyboard.svg", embedded::icon_keyboard},
    {"icons/sparkles.svg", embedded::icon_sparkles},
    {"icons/check.svg", embedded::icon_check},
    {"icons/alert.svg", embedded::icon_alert},
    {"icons/power.svg", embedded::icon_power},
    {"brand/mark.svg", embedded::brand_mark},
}};

}  // namespace

std::vector<std::string_view> Assets::list(std::string_view prefix) {
  std::vector<std::string_view> names;
  for (const auto& asset : kAssets) {
    // An empty prefix matches every name, while "icons/" leaves out the brand mark.
    if (asset.name.starts_with(prefix)) names.push_back(asset.name);
  }
  return names;
}

std::optional<std::string_view> Assets::load(std::string_view path) {
  for (const auto& asset : kAssets) {
    // The bytes are fetched only for the entry that matches.
    if (asset.name == path) return asset.bytes();
  }
  return std::nullopt;
}

}  // namespace veilcaster
