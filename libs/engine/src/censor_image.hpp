#pragma once
// Loading the user's censor image: decoded by its extension, fitted into 1024 × 1024.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "veilcaster/core/error.hpp"
#include "veilcaster/engine/censor_image_check.hpp"

namespace veilcaster::engine {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// The largest size within 1024 × 1024 with the aspect ratio kept; small images are scaled up.
std::pair<std::uint32_t, std::uint32_t> censor_image_size(std::uint32_t width, std::uint32_t height);

// Decodes the file with the decoder its extension names (png, jpg/jpeg, bmp, gif, tga, psd,
// hdr, pic, pnm/ppm/pgm, webp, tif/tiff; see still_image_decode.hpp) and scales it to
// censor_image_size.
core::Result<RgbaImage> load_censor_image(const std::filesystem::path& path);

}  // namespace veilcaster::engine
