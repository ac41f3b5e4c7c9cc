#pragma once
// The SVG files of assets/, compiled into the program (CMakeLists.txt embeds them).

#include <string_view>

namespace veilcaster::embedded {

std::string_view icon_monitor();
std::string_view icon_window();
std::string_view icon_camera();
std::string_view icon_shield();
std::string_view icon_shield_off();
std::string_view icon_eye_off();
std::string_view icon_refresh();
std::string_view icon_video();
std::string_view icon_keyboard();
std::string_view icon_sparkles();
std::string_view icon_check();
std::string_view icon_alert();
std::string_view icon_power();
std::string_view brand_mark();

}  // namespace veilcaster::embedded
