/*
 * Reads the manifest in two steps: the JSON text becomes a tree, then each record is matched
 * against a table of field names and converted value by value. record_fields serves both record
 * types and yields pointers into the tree, with null for an absent field. The first problem found
 * ends the read, and its error is passed up unchanged, so no partly filled manifest is returned.
 */
#include "veilcaster/updater/manifest.hpp"

#include <array>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "json_tree.hpp"

namespace veilcaster::updater {
namespace {

using core::Result;
using json::Node;

// A number 5 where text belongs gives "invalid type: integer `5`, expected a string".
core::Error invalid_type(const Node& found, std::string_view expected) {
  return core::Error(fmt::format("invalid type: {}, expected {}", json::describe(found), expected));
}

Result<std::string> read_string(const Node& node) {
  if (node.kind != Node::Kind::String) return core::fail(invalid_type(node, "a string"));
  return node.text;
}

// Accepts whole numbers from 0 to the 64-bit maximum. A number beyond that reaches the tree as a
// float and fails as a wrong type, as does 5.0.
Result<std::uint64_t> read_u64(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Unsigned: return node.unsigned_integer;
    case Node::Kind::Integer:
      // "-0" arrives as a signed integer of value 0 and passes; -5 fails below with its value
      // named.
      if (node.integer >= 0) return static_cast<std::uint64_t>(node.integer);
      return core::fail(fmt::format("invalid value: integer `{}`, expected u64", node.integer));
    default: return core::fail(invalid_type(node, "u64"));
  }
}

// A record's fields in table order: its JSON values (none while absent), from an object or
// from an array of exactly the record's length.
template <std::size_t N>
Result<std::array<const Node*, N>> record_fields(const Node& node, std::string_view record,
                                                 const std::array<std::string_view, N>& names) {
  // The pointers refer to children of `node`, so the tree must outlive the returned array.
  std::array<const Node*, N> fields{};
  if (node.kind == Node::Kind::Array) {
    // The array form has no way to leave a field out: even the optional ones need their place, so
    // a manifest of three values fails.
    if (node.items.size() != N) {
      return core::fail(fmt::format("invalid length {}, expected {} with {} elements", node.items.size(), record, N));
    }
    for (std::size_t i = 0; i < N; ++i) fields[i] = &node.items[i];
    return fields;
  }
  if (node.kind != Node::Kind::Object) return core::fail(invalid_type(node, record));
  // A key that matches no name falls through the inner loop and is skipped, even when repeated.
  for (const auto& [key, value] : node.members) {
    for (std::size_t i = 0; i < N; ++i) {
      if (key != names[i]) continue;
      // A non-null slot means the name was seen before, even if its JSON value was null, since the
      // slot points to the node and not to its content.
      if (fields[i] != nullptr) return core::fail(fmt::format("duplicate field `{}`", key));
      fields[i] = &value;
    }
  }
  return fields;
}

core::Error missing(std::string_view name) { return core::Error(fmt::format("missing field `{}`", name)); }

// Only an absent field gives the empty text; an explicit null is a node and fails as a wrong type.
Result<std::string> optional_string(const Node* node) { return node == nullptr ? std::string() : read_string(*node); }

Result<ManifestFile> read_file_entry(const Node& node) {
  static constexpr std::array<std::string_view, 4> kNames{"name", "url", "size", "sha256"};
  auto fields = record_fields(node, "struct ManifestFile", kNames);
  if (!fields) return core::fail(std::move(fields.error()));
  const auto& [name, url, size, sha256] = *fields;
  // Presence is tested before any value is converted, so a missing digest is reported even if the
  // name also has the wrong type.
  if (name == nullptr) return core::fail(missing("name"));
  if (size == nullptr) return core::fail(missing("size"));
  if (sha256 == nullptr) return core::fail(missing("sha256"));

  ManifestFile file{};
  auto value = read_string(*name);
  if (!value) return core::fail(std::move(value.error()));
  file.name = std::move(*value);
  if (value = optional_string(url); !value) return core::fail(std::move(value.error()));
  file.url = std::move(*value);
  auto bytes = read_u64(*size);
  if (!bytes) return core::fail(std::move(bytes.error()));
  file.size = *bytes;
  if (value = read_string(*sha256); !value) return core::fail(std::move(value.error()));
  file.sha256 = std::move(*value);
  return file;
}

Result<std::map<std::string, ManifestFile>> read_files(const Node& node) {
  // Unlike the records, this level has no array form, because its keys are platform names and not
  // fixed fields.
  if (node.kind != Node::Kind::Object) return core::fail(invalid_type(node, "a map"));
  std::map<std::string, ManifestFile> files;
  for (const auto& [key, value] : node.members) {
    auto file = read_file_entry(value);
    // One unreadable entry fails the whole manifest, whichever platform it belongs to.
    if (!file) return core::fail(std::move(file.error()));
    files.insert_or_assign(key, std::move(*file));  // a map: a repeated platform key replaces
  }
  return files;
}

}  // namespace

Result<Manifest> read_manifest(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return core::fail(std::move(document.error()));

  static constexpr std::array<std::string_view, 4> kNames{"version", "notes", "page", "files"};
  // `document` has to stay alive and unmoved until the last field is read, as these pointers lead
  // into it.
  auto fields = record_fields(*document, "struct Manifest", kNames);
  if (!fields) return core::fail(std::move(fields.error()));
  const auto& [version, notes, page, files] = *fields;
  if (version == nullptr) return core::fail(missing("version"));
  if (files == nullptr) return core::fail(missing("files"));

  Manifest manifest;
  auto value = read_string(*version);
  if (!value) return core::fail(std::move(value.error()));
  manifest.version = std::move(*value);
  if (value = optional_string(notes); !value) return core::fail(std::move(value.error()));
  manifest.notes = std::move(*value);
  if (value = optional_string(page); !value) return core::fail(std::move(value.error()));
  manifest.page = std::move(*value);
  auto entries = read_files(*files);
  if (!entries) return core::fail(std::move(entries.error()));
  manifest.files = std::move(*entries);
  return manifest;
}

}  // namespace veilcaster::updater
