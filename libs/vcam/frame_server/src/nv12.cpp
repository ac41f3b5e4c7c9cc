#include "veilcaster/camera/nv12.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace veilcaster::camera {

void fill_black_nv12(std::span<std::uint8_t> picture, std::uint32_t width, std::uint32_t height) {
  const std::size_t luma = std::size_t{width} * height;
  const std::size_t total = std::min(picture.size(), nv12_size(width, height));
  std::fill_n(picture.begin(), std::min(luma, total), std::uint8_t{0});
  if (total > luma) std::fill(picture.begin() + luma, picture.begin() + total, std::uint8_t{128});
}

bool scale_nv12_nearest(std::span<const std::uint8_t> source, std::uint32_t sw, std::uint32_t sh,
                        std::span<std::uint8_t> destination, std::uint32_t dw, std::uint32_t dh) {
  const bool source_ok = sw >= 2 && sh >= 2 && sw % 2 == 0 && sh % 2 == 0 && source.size() >= nv12_size(sw, sh);
  if (!source_ok || destination.size() < nv12_size(dw, dh)) return false;

  if (sw == dw && sh == dh) {
    std::memcpy(destination.data(), source.data(), nv12_size(sw, sh));
    return true;
  }

  // The source column of every destination column (and pair) is the same for each row: look them
  // up instead of dividing per pixel. Positions are computed in 64 bits so no size can wrap.
  std::vector<std::uint32_t> columns(dw);
  for (std::uint32_t x = 0; x < dw; ++x) columns[x] = static_cast<std::uint32_t>(std::uint64_t{sw} * x / dw);

  const std::uint8_t* src = source.data();
  std::uint8_t* dst = destination.data();
  for (std::uint32_t y = 0; y < dh; ++y) {
    const std::uint8_t* src_row = src + std::uint64_t{sh} * y / dh * sw;
    std::uint8_t* dst_row = dst + std::size_t{y} * dw;
    for (std::uint32_t x = 0; x < dw; ++x) dst_row[x] = src_row[columns[x]];
  }

  if (dw < 2 || dh < 2) return true;
  // Pair k samples source pair sw × k / dw, which equals the luma column of 2k halved.
  const std::uint8_t* src_chroma = src + std::size_t{sw} * sh;
  std::uint8_t* dst_chroma = dst + std::size_t{dw} * dh;
  const std::uint64_t last_source_row = sh / 2 - 1;
  for (std::uint32_t i = 0; i < dh / 2; ++i) {
    const std::uint64_t si = std::min(std::uint64_t{sh} * i / dh, last_source_row);
    const std::uint8_t* src_row = src_chroma + si * sw;
    std::uint8_t* dst_row = dst_chroma + std::size_t{i} * dw;
    for (std::uint32_t k = 0; k < dw / 2; ++k) {
      const std::uint32_t pair = columns[2 * k] / 2;
      dst_row[2 * k] = src_row[2 * pair];
      dst_row[2 * k + 1] = src_row[2 * pair + 1];
    }
  }
  return true;
}

}  // namespace veilcaster::camera
