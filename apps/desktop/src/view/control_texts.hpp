#pragma once
// Texts that several controls show: numbers without decimals, the stream-delay value and the
// display form of a hotkey binding.

#include <cstdint>
#include <string>
#include <string_view>

namespace veilcaster::view {

// The value rounded to the nearest whole number (halves away from zero); a value that is not
// finite shows as 0.
std::string whole_number_text(float value);

// "Off" below one second, "+N s" below a minute, else "+M:SS min".
std::string delay_value_text(std::uint32_t ms);

// The binding as the user reads it: the mouse names translated, modifier names unified
// ("control" -> "Ctrl", "super" -> "Win"), "KeyB" -> "B", "Digit1" -> "1".
std::string hotkey_display_text(std::string_view binding);

}  // namespace veilcaster::view
