/*
 * Turns JSON text into a tree of nodes by listening to the parser's events. Containers wait on a
 * stack until their end event, then move into their parent or become the root. Returning false
 * from a handler stops the parse, and parse() then reports the builder's error text.
 */
#include "json_tree.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace veilcaster::updater::json {
namespace {

// Deeper nesting is refused: releasing a tree is recursive, and a hostile document of nothing
// but brackets must not exhaust the stack.
constexpr std::size_t kMaxDepth = 128;

// Builds the tree from nlohmann's event stream.
class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // Set when the outermost value is complete, since place() then finds no open container.
  Node root;
  std::string error;

  bool null() override { return place(Node{}); }
  bool boolean(bool value) override {
    Node node = of(Node::Kind::Boolean);
    node.boolean = value;
    return place(std::move(node));
  }
  // The parser sends numbers with a minus sign here and other whole numbers that fit 64 bits to
  // number_unsigned; larger ones arrive as floats.
  bool number_integer(number_integer_t value) override {
    Node node = of(Node::Kind::Integer);
    node.integer = value;
    return place(std::move(node));
  }
  bool number_unsigned(number_unsigned_t value) override {
    Node node = of(Node::Kind::Unsigned);
    node.unsigned_integer = value;
    return place(std::move(node));
  }
  // Keeps the spelling too, so describe() can name `1.50` as the document wrote it.
  bool number_float(number_float_t value, const string_t& written) override {
    Node node = of(Node::Kind::Float);
    node.floating = value;
    node.text = written;
    return place(std::move(node));
  }
  bool string(string_t& value) override {
    Node node = of(Node::Kind::String);
    node.text = std::move(value);
    return place(std::move(node));
  }
  bool binary(binary_t&) override { return false; }  // JSON text has no binary values
  bool start_object(std::size_t) override { return open(Node::Kind::Object); }
  bool key(string_t& name) override {
    key_ = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& failure) override {
    error = failure.what();
    return false;
  }

 private:
  static Node of(Node::Kind kind) {
    Node node;
    node.kind = kind;
    return node;
  }

  struct Open {
    Node node;
    std::string name;  // the member name it goes under in its parent object
  };

  // Emptying key_ keeps a used name from sticking to a later value; for array items it is already
  // empty.
  bool place(Node node) { return place(std::move(node), std::exchange(key_, {})); }
  // For {"a":[1]} the object opens, "a" waits in key_, and the array opens under that name. The 1
  // joins the array's items, the array's end places it as member "a" of the object, and the
  // object's end makes it the root.
  bool place(Node node, std::string name) {
    if (open_.empty()) {
      root = std::move(node);
    } else if (open_.back().node.kind == Node::Kind::Array) {
      open_.back().node.items.push_back(std::move(node));
    } else {
      open_.back().node.members.push_back(Member{std::move(name), std::move(node)});
    }
    return true;
  }
  bool open(Node::Kind kind) {
    // With 128 containers open, the next bracket is refused; a scalar at that depth still fits.
    if (open_.size() >= kMaxDepth) {
      error = "recursion limit exceeded";
      return false;
    }
    // The name is stored with the container because keys inside it overwrite key_.
    open_.push_back(Open{of(kind), std::exchange(key_, {})});
    return true;
  }
  bool close() {
    // Taken off the stack before placing, so that place() sees the parent as the innermost
    // container.
    Open done = std::move(open_.back());
    open_.pop_back();
    return place(std::move(done.node), std::move(done.name));
  }

  std::vector<Open> open_;  // arrays and objects being filled, innermost last
  std::string key_;         // the member name waiting for its value
};

}  // namespace

core::Result<Node> parse(std::string_view document) {
  TreeBuilder builder;
  // Text left over after the first complete value is a syntax error as well.
  if (!nlohmann::json::sax_parse(document, &builder)) {
    return core::fail(builder.error.empty() ? std::string("ungültiges JSON") : builder.error);
  }
  return std::move(builder.root);
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null: return "null";
    case Node::Kind::Boolean: return fmt::format("boolean `{}`", node.boolean);
    case Node::Kind::Integer: return fmt::format("integer `{}`", node.integer);
    case Node::Kind::Unsigned: return fmt::format("integer `{}`", node.unsigned_integer);
    case Node::Kind::Float: return fmt::format("floating point `{}`", node.text);
    case Node::Kind::String: return fmt::format("string \"{}\"", node.text);
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
  }
  return "value";
}

}  // namespace veilcaster::updater::json
