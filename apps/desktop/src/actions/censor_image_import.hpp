#pragma once
// Importing a picked picture as the censor image: it must decode the way the engine will load
// it, then a copy in the application data folder becomes `censor_image` and the style `Image`.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "veilcaster/core/settings.hpp"

namespace veilcaster::actions {

// "censor-image-<seconds>.<extension>" in the application data folder.
std::filesystem::path censor_copy_path(const std::filesystem::path& app_dir, std::uint64_t unix_seconds,
                                       std::string_view extension);

// Checks that the picked file decodes and copies it into the application data folder
// (created when missing), overwriting a copy of the same name. Returns the copy's path; a
// refusal is logged and leaves no copy.
std::optional<std::filesystem::path> copy_censor_image(const std::filesystem::path& picked,
                                                       const std::filesystem::path& app_dir,
                                                       std::uint64_t unix_seconds);

// Makes the copy the censor image with the style `Image`. The previous copy is deleted when it
// is one of our copies in the application data folder and not the new one; a picture the user
// chose elsewhere, or any other file of ours, is never deleted.
void adopt_censor_copy(core::Settings& settings, const std::filesystem::path& copy,
                       const std::filesystem::path& app_dir);

}  // namespace veilcaster::actions
