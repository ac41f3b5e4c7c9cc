#pragma once
// Windows only: the conversions every Windows seam file needs, between our UTF-8 texts and the
// system's UTF-16 ones, and the system's own text for an error code.

#include <cstdint>
#include <string>
#include <string_view>

#include "veilcaster/core/error.hpp"

namespace veilcaster::core::windows {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::wstring wide(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's message for a Win32 error code (or an HRESULT), without the trailing line break;
// "Fehler 0x…" when the system has none.
std::string error_text(std::uint32_t code);
// The calling thread's last error as an Error.
Error last_error();

}  // namespace veilcaster::core::windows
