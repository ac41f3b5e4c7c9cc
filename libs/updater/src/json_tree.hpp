#pragma once
// A JSON document as a plain tree that keeps every object member in document order, repeated
// keys included, so a strict reader can refuse them (nlohmann's own value type keeps only one).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "veilcaster/core/error.hpp"

namespace veilcaster::updater::json {

struct Member;

struct Node {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;  // a string's value; a float as written
  std::vector<Node> items;
  // A vector of a type still incomplete here is allowed; a std::pair holding a Node is not
  // (pair needs its members complete, and some standard libraries check that).
  std::vector<Member> members;
};

struct Member {
  std::string key;
  Node value;
};

// Fails with the JSON reader's description of the first syntax error.
core::Result<Node> parse(std::string_view document);

// How the reader names a value in a type error: "string \"abc\"", "integer `5`", "a map", ...
std::string describe(const Node& node);

}  // namespace veilcaster::updater::json
