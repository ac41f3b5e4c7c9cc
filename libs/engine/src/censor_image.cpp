#include "censor_image.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <stb/stb_image_resize.h>

#include "still_image_decode.hpp"

namespace veilcaster::engine {
namespace {

constexpr float kMaxSide = 1024.0f;

core::Result<DecodedImage> decode_whole(const std::filesystem::path& path) {
  const std::string ext = censor_image_extension(path);
  if (ext.empty()) return core::fail("Dateiendung fehlt");
  if (!is_still_image_extension(ext)) return core::fail("unbekanntes Bildformat ." + ext);
  std::ifstream file(path, std::ios::binary);
  if (!file) return core::fail("Datei nicht lesbar");
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return decode_still_image(bytes, ext);
}

}  // namespace

std::string censor_image_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

core::Status check_censor_image(const std::filesystem::path& path) {
  auto decoded = decode_whole(path);
  if (!decoded) return core::fail(std::move(decoded.error()));
  return {};
}

std::pair<std::uint32_t, std::uint32_t> censor_image_size(std::uint32_t width, std::uint32_t height) {
  const float ratio = std::min(kMaxSide / static_cast<float>(width), kMaxSide / static_cast<float>(height));
  const auto side = [&](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(static_cast<float>(v) * ratio)));
  };
  return {side(width), side(height)};
}

core::Result<RgbaImage> load_censor_image(const std::filesystem::path& path) {
  auto decoded = decode_whole(path);
  if (!decoded) return core::fail(std::move(decoded.error()));
  const int width = decoded->width, height = decoded->height;
  const auto* pixels = decoded->rgba.get();

  const auto [out_w, out_h] = censor_image_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  RgbaImage image{out_w, out_h, std::vector<std::uint8_t>(std::size_t{out_w} * out_h * 4)};
  if (!stbir_resize_uint8(pixels, width, height, 0, image.rgba.data(), static_cast<int>(out_w), static_cast<int>(out_h),
                          0, 4))
    return core::fail("Bild skalieren fehlgeschlagen");
  return image;
}

}  // namespace veilcaster::engine
