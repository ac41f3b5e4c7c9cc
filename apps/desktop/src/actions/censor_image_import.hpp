#pragma once
// Importing a picked picture as the censor image: it must decode the way the engine will load
// it, then a copy in the application data folder becomes `censor_image` and the style `Image`.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "veilcaster/core/settings.hpp"

namespace veilcaster::actions {

// Why an import left the settings as they were; the panel says so (censor_import_problem).
struct ImportFailure {
  enum class Kind { Unreadable, NotCopied };
  Kind kind = Kind::Unreadable;
  std::string file_name;  // of the picked file
  std::string detail;     // the system's error text of a failed copy
};

// "censor-image-<seconds>.<extension>" in the application data folder.
std::filesystem::path censor_copy_path(const std::filesystem::path& app_dir, std::uint64_t unix_seconds,
                                       std::string_view extension);

// Checks that the picked file decodes and copies it into the application data folder
// (created when missing), overwriting a copy of the same name. Returns the copy's path; a
// refusal is logged and leaves no copy.
std::expected<std::filesystem::path, ImportFailure> copy_censor_image(const std::filesystem::path& picked,
                                                                      const std::filesystem::path& app_dir,
                                                                      std::uint64_t unix_seconds);

// The panel's text for a failed import, in the current user-interface language.
std::string censor_import_problem(const ImportFailure& failure);

// The order of imports. Each answered prompt is a pick; imports run one after another in pick
// order (so two copies of the same name never race), and only the newest pick may adopt its
// copy: a slow decode that ends after a later pick must not replace that pick's picture.
class CensorImportOrder {
 public:
  // A new pick that will copy to `target`; every earlier pick is stale from now on. UI thread.
  std::uint64_t pick(std::filesystem::path target);
  // Any thread.
  bool is_newest(std::uint64_t pick) const { return newest_.load() == pick; }
  // Whether a stale pick's copy can go: it is neither the picture in use nor where the newest
  // pick writes (the same name within the same second). UI thread.
  bool may_discard(const std::filesystem::path& copy, const std::optional<std::filesystem::path>& in_use) const;

 private:
  std::atomic<std::uint64_t> newest_{0};
  std::filesystem::path newest_target_;
};

// Makes the copy the censor image with the style `Image`. The previous copy is deleted when it
// is one of our copies in the application data folder and not the new one; a picture the user
// chose elsewhere, or any other file of ours, is never deleted.
void adopt_censor_copy(core::Settings& settings, const std::filesystem::path& copy,
                       const std::filesystem::path& app_dir);

}  // namespace veilcaster::actions
