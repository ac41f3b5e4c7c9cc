#pragma once
// The crash record written to "crash.log" and the log for an unrecoverable internal error:
//
//   Veilcaster 0.1.14 · Unix-Zeit 1738326896
//   PANIC in Thread 'veilcaster-engine': panicked at src/x.cpp:12:7:
//   the error's message
//   #0 <frame>
//   #1 <frame>
//
// Without a message, the second line ends after the column number. The same builder fills a
// std::string and the fixed buffer of the signal handler, which may not allocate.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "veilcaster/core/version.hpp"

namespace veilcaster {

struct CrashPlace {
  std::string_view file;  // "?" when the error carries no location
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

// Appends the decimal digits of `value` through `append`; allocates nothing.
template <class Out>
void append_number(Out& out, std::uint64_t value) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char ordered[20];
  for (std::size_t i = 0; i < count; ++i) ordered[i] = digits[count - 1 - i];
  out.append(std::string_view(ordered, count));
}

// Lines 1 and 2 and the message, ending with a line feed; the stack trace follows.
template <class Out>
void append_crash_head(Out& out, std::int64_t unix_seconds, std::string_view thread, const CrashPlace& place,
                       std::string_view message) {
  out.append("Veilcaster ");
  out.append(core::kVersion);
  out.append(" \xC2\xB7 Unix-Zeit ");
  append_number(out, unix_seconds < 0 ? 0 : static_cast<std::uint64_t>(unix_seconds));
  out.append("\nPANIC in Thread '");
  out.append(thread);
  out.append("': panicked at ");
  out.append(place.file);
  out.append(":");
  append_number(out, place.line);
  out.append(":");
  append_number(out, place.column);
  if (!message.empty()) {
    out.append(":\n");
    out.append(message);
  }
  out.append("\n");
}

// One stack-trace line: "#<index> <frame>".
template <class Out>
void append_frame_prefix(Out& out, std::size_t index) {
  out.append("#");
  append_number(out, index);
  out.append(" ");
}

// The whole crash text for frames already turned into text.
std::string crash_text(std::int64_t unix_seconds, std::string_view thread, const CrashPlace& place,
                       std::string_view message, const std::vector<std::string>& frames);

// A text buffer of fixed size for the signal handler; what does not fit is dropped.
template <std::size_t N>
class FixedText {
 public:
  void append(std::string_view text) {
    const std::size_t room = N - size_;
    const std::size_t count = text.size() < room ? text.size() : room;
    for (std::size_t i = 0; i < count; ++i) bytes_[size_ + i] = text[i];
    size_ += count;
  }
  std::string_view view() const { return {bytes_, size_}; }
  void clear() { size_ = 0; }

 private:
  char bytes_[N];
  std::size_t size_ = 0;
};

}  // namespace veilcaster
