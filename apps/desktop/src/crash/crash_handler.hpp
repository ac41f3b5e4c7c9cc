#pragma once
// Records every unrecoverable internal error in "crash.log" (replacing what it held) and as an
// error record in the log, then lets the error take its default course:
//   - core::fatal: the message and the caller's source location;
//   - an exception nobody caught (std::terminate): its message, no location;
//   - an exception that ended one of our threads (core::spawn_named): its message, no location;
//     only that thread ends;
//   - a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): on an async-signal-safe path.

#include <filesystem>
#include <string_view>

#include "crash/crash_text.hpp"

namespace veilcaster {

// Installs the handlers process-wide, remembering the ones installed before.
void install_crash_handler(const std::filesystem::path& app_dir);

// Builds and writes the crash record of an error on the calling thread.
void crash_hook(std::string_view message, const CrashPlace& place);

// Records an error after which the calling thread aborts (a fatal message of a library): the
// SIGABRT that follows is then passed straight on instead of being recorded a second time.
void record_crash_before_abort(std::string_view message, const CrashPlace& place);

}  // namespace veilcaster
