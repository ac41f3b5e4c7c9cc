#pragma once
// A JSON document as a plain tree that keeps every object member in document order, repeated
// keys included, so a strict reader can refuse them (nlohmann's own value type keeps only one).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "veilcaster/core/error.hpp"

namespace veilcaster::updater::json {

struct Node {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;  // a string's value; a float as written
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;
};

// Fails with the JSON reader's description of the first syntax error.
core::Result<Node> parse(std::string_view document);

// How the reader names a value in a type error: "string \"abc\"", "integer `5`", "a map", ...
std::string describe(const Node& node);

}  // namespace veilcaster::updater::json
