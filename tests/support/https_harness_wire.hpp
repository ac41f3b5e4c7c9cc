#pragma once
// The control messages between the HTTPS test harness (a native program that runs the servers)
// and a test program under Wine that scripts them: each message is a list of byte strings, each
// written as "<length>:<bytes>", the list ended by a lone ";".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilcaster::testing::wire {

inline std::string encode(const std::vector<std::string>& fields) {
  std::string message;
  for (const auto& field : fields) {
    message += std::to_string(field.size());
    message += ':';
    message += field;
  }
  message += ';';
  return message;
}

// Reads one message from `read_byte` (which yields nullopt at the end of the stream); nullopt
// for a message that is cut short or malformed.
template <class ReadByte>
std::optional<std::vector<std::string>> decode(ReadByte&& read_byte) {
  std::vector<std::string> fields;
  while (true) {
    std::size_t length = 0;
    std::size_t digits = 0;
    while (true) {
      const std::optional<char> c = read_byte();
      if (!c) return std::nullopt;
      if (*c == ';' && digits == 0) return fields;
      if (*c == ':') break;
      if (*c < '0' || *c > '9' || ++digits > 12) return std::nullopt;
      length = length * 10 + static_cast<std::size_t>(*c - '0');
    }
    std::string field;
    field.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
      const std::optional<char> c = read_byte();
      if (!c) return std::nullopt;
      field.push_back(*c);
    }
    fields.push_back(std::move(field));
  }
}

}  // namespace veilcaster::testing::wire
