#pragma once
// TOML value texts for the settings writer: floats and strings in the file's fixed forms.

#include <string>
#include <string_view>

namespace veilcaster::core::toml_text {

// The shortest fixed-notation decimal that reads back as the same float, with ".0" added to a
// whole number; "nan" for every NaN, "inf"/"-inf", and "-0.0".
std::string float_text(float value);

// A TOML string for `text` (valid UTF-8), in the first form that holds it unchanged: basic,
// literal, multi-line basic, multi-line literal, else a basic string with escapes.
std::string quoted(std::string_view text);

}  // namespace veilcaster::core::toml_text
