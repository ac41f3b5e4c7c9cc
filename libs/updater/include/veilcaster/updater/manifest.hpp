#pragma once
// The update server's description of its newest release ("latest.json"), read strictly: unknown
// keys are skipped, but a repeated key, a missing required key or a value of the wrong JSON type
// fails the read. Each record may also be written as an array of its values in field order.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "veilcaster/core/error.hpp"

namespace veilcaster::updater {

struct ManifestFile {
  std::string name;    // the installer's file name
  std::string url;     // empty: the address is built from the update base
  std::uint64_t size;  // bytes
  std::string sha256;  // hexadecimal digest as written
};

struct Manifest {
  std::string version;  // as written
  std::string notes;    // empty when absent
  std::string page;     // empty when absent
  std::map<std::string, ManifestFile> files;  // by platform key
};

// Fails with the JSON reader's text for bad syntax, or with "missing field `x`",
// "duplicate field `x`", "invalid type: ..., expected ...", "invalid length N, expected struct
// Manifest with 4 elements" for a record that does not fit.
core::Result<Manifest> read_manifest(std::string_view json);

}  // namespace veilcaster::updater
