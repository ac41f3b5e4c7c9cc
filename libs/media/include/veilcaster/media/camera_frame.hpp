#pragma once
// Camera pictures and their conversion to RGBA.

#include <cstdint>
#include <span>
#include <vector>

#include "veilcaster/core/error.hpp"

namespace veilcaster::media {

// The pixel formats cameras deliver.
enum class CameraPixelFormat : std::uint8_t { Mjpeg, Yuyv, Nv12, Gray, RawRgb, RawBgr };

// One picture as the camera delivered it: rows without padding (the device layer strips any).
struct CameraFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  CameraPixelFormat format = CameraPixelFormat::Yuyv;
  std::span<const std::uint8_t> bytes;
};

// The largest side a camera picture may have. Sizes come from drivers and JPEG headers; anything
// beyond this is refused before a buffer is sized from it.
inline constexpr std::uint32_t kMaxCameraSide = 8192;

struct RgbaPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width × height × 4 bytes
};

// Converts a camera picture to RGBA. Pixels the input does not cover stay white (alpha is always
// 255). MJPEG pictures take the decoded picture's own size, whatever size the camera reported,
// up to kMaxCameraSide a side; every other format the frame's size.
// Errors: "Kamerabild zu groß: WxH" (a side beyond kMaxCameraSide), "YUYV zu kurz",
// "NV12 zu kurz", "MJPEG ohne Header", "MJPEG: <decoder's text>".
core::Result<RgbaPicture> convert_camera_frame(const CameraFrame& frame);

// The JPEG decoder behind MJPEG: decodes to RGBA at the picture's own size. A header with a side
// beyond kMaxCameraSide is refused ("MJPEG: Bild WxH zu groß") before anything is allocated.
core::Result<RgbaPicture> decode_mjpeg(std::span<const std::uint8_t> jpeg);

}  // namespace veilcaster::media
