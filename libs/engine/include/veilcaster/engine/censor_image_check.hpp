#pragma once
// The checks the engine's censor-image loader makes, for callers that only need to know whether
// a picture would load: the same extension allow-list, size limit and decoder.

#include <filesystem>
#include <string>

#include "veilcaster/core/error.hpp"

namespace veilcaster::engine {

// The part of the file name after its last dot (none when that dot is the first character), in
// lower case; empty when there is none.
std::string censor_image_extension(const std::filesystem::path& path);

// Decodes the file completely, exactly as the loader would, and discards the picture.
core::Status check_censor_image(const std::filesystem::path& path);

}  // namespace veilcaster::engine
