/*
 * Ends the process on an unrecoverable error, reporting through the installed hook or, without
 * one, on stderr.
 */
#include "veilcaster/core/fatal.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace veilcaster::core {
namespace {

std::atomic<FatalHook> installed_hook{nullptr};  // process-wide, like the crash record it feeds

}  // namespace

// Returns the previous hook so that a caller can restore it; null brings back the stderr report.
FatalHook set_fatal_hook(FatalHook hook) { return installed_hook.exchange(hook); }

void fatal(std::string_view message, std::source_location location) {
  if (auto hook = installed_hook.load()) {
    hook(message, location);
  } else {
    std::fprintf(stderr, "fatal error at %s:%u:%u: %.*s\n", location.file_name(), location.line(), location.column(),
                 static_cast<int>(message.size()), message.data());
  }
  // A hook that returns still ends here.
  std::abort();
}

}  // namespace veilcaster::core
