#pragma once
// Decoding a still picture from its bytes into RGBA, with the decoder its file extension names:
// stb_image for png, jpg/jpeg, bmp, gif, tga, psd, hdr, pic, pnm/ppm/pgm; libwebp for webp;
// libtiff for tif/tiff (the first page). A picture's size is checked before its pixels are
// allocated.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "veilcaster/core/error.hpp"

namespace veilcaster::engine {

inline constexpr std::uint64_t kMaxStillImagePixels = 100'000'000;

struct DecodedImage {
  int width = 0;
  int height = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> rgba{nullptr, nullptr};  // width × height × 4, rows top down
};

bool is_still_image_extension(std::string_view extension);

core::Result<DecodedImage> decode_still_image(std::span<const unsigned char> bytes, std::string_view extension);

}  // namespace veilcaster::engine
