/*
 * Assembles the crash record as one allocated string, from the same head and frame-prefix
 * templates that the signal handler runs on fixed buffers.
 */
#include "crash/crash_text.hpp"

namespace veilcaster {

std::string crash_text(std::int64_t unix_seconds, std::string_view thread, const CrashPlace& place,
                       std::string_view message, const std::vector<std::string>& frames) {
  std::string text;
  append_crash_head(text, unix_seconds, thread, place, message);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    append_frame_prefix(text, i);
    text.append(frames[i]);
    text.append("\n");
  }
  return text;
}

}  // namespace veilcaster
