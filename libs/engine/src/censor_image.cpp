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

// stb_image_resize normalises its filter weights at a cost of input side × output side, so
// fitting a picture far longer than 1024 along one side could take minutes (a 2 × 2,464,464 one
// took 14 s). Boxes of whole pixels are averaged first wherever a side shrinks by more than
// this, so the resize itself never shrinks a side by more than this.
constexpr std::uint32_t kMaxResizeShrink = 4;

std::uint32_t box_side(std::uint32_t in, std::uint32_t out) { return in > kMaxResizeShrink * out ? in / (2 * out) : 1; }

struct Pixels {
  const unsigned char* rgba;
  std::uint32_t width, height;
};

struct BoxedPixels {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

// Each output pixel the mean of a box_w × box_h box of the input; the last box of a row or a
// column holds what is left of it.
BoxedPixels average_boxes(Pixels in, std::uint32_t box_w, std::uint32_t box_h) {
  BoxedPixels out{{}, (in.width + box_w - 1) / box_w, (in.height + box_h - 1) / box_h};
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  std::vector<std::uint64_t> sums(std::size_t{out.width} * 4);
  for (std::uint32_t oy = 0; oy < out.height; ++oy) {
    std::fill(sums.begin(), sums.end(), 0);
    const std::uint32_t first_row = oy * box_h, rows = std::min(box_h, in.height - first_row);
    for (std::uint32_t y = first_row; y < first_row + rows; ++y) {
      const unsigned char* pixel = in.rgba + std::size_t{y} * in.width * 4;
      for (std::uint32_t x = 0; x < in.width; ++x, pixel += 4) {
        std::uint64_t* sum = &sums[std::size_t{x / box_w} * 4];
        for (int c = 0; c < 4; ++c) sum[c] += pixel[c];
      }
    }
    for (std::uint32_t ox = 0; ox < out.width; ++ox) {
      const std::uint64_t count = std::uint64_t{std::min(box_w, in.width - ox * box_w)} * rows;
      for (int c = 0; c < 4; ++c)
        out.rgba[(std::size_t{oy} * out.width + ox) * 4 + c] = static_cast<std::uint8_t>(
            (sums[std::size_t{ox} * 4 + c] + count / 2) / count);
    }
  }
  return out;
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
  Pixels in{decoded->rgba.get(), static_cast<std::uint32_t>(decoded->width),
            static_cast<std::uint32_t>(decoded->height)};
  const auto [out_w, out_h] = censor_image_size(in.width, in.height);
  const std::uint32_t box_w = box_side(in.width, out_w), box_h = box_side(in.height, out_h);
  BoxedPixels boxes;
  if (box_w > 1 || box_h > 1) {
    boxes = average_boxes(in, box_w, box_h);
    in = {boxes.rgba.data(), boxes.width, boxes.height};
  }
  RgbaImage image{out_w, out_h, std::vector<std::uint8_t>(std::size_t{out_w} * out_h * 4)};
  if (!stbir_resize_uint8(in.rgba, static_cast<int>(in.width), static_cast<int>(in.height), 0, image.rgba.data(),
                          static_cast<int>(out_w), static_cast<int>(out_h), 0, 4))
    return core::fail("Bild skalieren fehlgeschlagen");
  return image;
}

}  // namespace veilcaster::engine
