#pragma once
// Unrecoverable internal errors. `fatal` hands the message and the caller's source location to
// the process-wide crash hook (the program installs one that writes the crash record), then
// ends the process with abort().

#include <source_location>
#include <string_view>

namespace veilcaster::core {

using FatalHook = void (*)(std::string_view message, const std::source_location& location);

// Installs the hook `fatal` calls; returns the one installed before (nullptr: none).
FatalHook set_fatal_hook(FatalHook hook);

[[noreturn]] void fatal(std::string_view message, std::source_location location = std::source_location::current());

}  // namespace veilcaster::core
