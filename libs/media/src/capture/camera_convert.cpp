#include <algorithm>

#include "veilcaster/media/camera_frame.hpp"

namespace veilcaster::media {
namespace {

std::uint8_t to_byte(float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)); }

// BT.601 studio range to full range, in single precision.
void put_yuv(std::uint8_t* pixel, std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  const float luma = (static_cast<float>(y) - 16.0f) * 1.164f;
  const float cb = static_cast<float>(u) - 128.0f;
  const float cr = static_cast<float>(v) - 128.0f;
  pixel[0] = to_byte(luma + 1.596f * cr);
  pixel[1] = to_byte(luma - 0.392f * cb - 0.813f * cr);
  pixel[2] = to_byte(luma + 2.017f * cb);
}

// The bytes an NV12 picture must hold so that every pixel's chroma pair lies inside the buffer.
// For even sizes this is N × 3 / 2; an odd width or height needs more than that, since the
// chroma of the last row and column is read from a pair whose second byte lies past N × 3 / 2.
std::uint64_t nv12_bytes_needed(std::uint64_t w, std::uint64_t h) {
  const std::uint64_t n = w * h;
  if (n == 0) return 0;
  const std::uint64_t last_pair = n + w * ((h - 1) / 2) + ((w - 1) & ~std::uint64_t{1});
  return std::max(n * 3 / 2, last_pair + 2);
}

void convert_yuyv(std::span<const std::uint8_t> in, std::uint64_t n, std::uint8_t* out) {
  for (std::uint64_t k = 0; k < n / 2; ++k) {
    const std::uint8_t* q = &in[k * 4];
    put_yuv(out + k * 8, q[0], q[1], q[3]);
    put_yuv(out + k * 8 + 4, q[2], q[1], q[3]);
  }
}

void convert_nv12(std::span<const std::uint8_t> in, std::uint64_t w, std::uint64_t h, std::uint8_t* out) {
  const std::uint8_t* chroma = in.data() + w * h;
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::uint8_t* luma = in.data() + y * w;
    const std::uint8_t* pairs = chroma + w * (y / 2);
    std::uint8_t* row = out + y * w * 4;
    for (std::uint64_t x = 0; x < w; ++x) {
      const std::uint64_t c = x & ~std::uint64_t{1};
      put_yuv(row + x * 4, luma[x], pairs[c], pairs[c + 1]);
    }
  }
}

void convert_packed(std::span<const std::uint8_t> in, std::uint64_t n, std::size_t step, bool bgr, std::uint8_t* out) {
  const std::uint64_t count = std::min<std::uint64_t>(n, in.size() / step);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &in[i * step];
    std::uint8_t* o = out + i * 4;
    if (step == 1) {
      o[0] = o[1] = o[2] = p[0];
    } else {
      o[0] = bgr ? p[2] : p[0];
      o[1] = p[1];
      o[2] = bgr ? p[0] : p[2];
    }
  }
}

}  // namespace

core::Result<RgbaPicture> convert_camera_frame(const CameraFrame& frame) {
  // Driver sizes are outside data: bound them before any size is computed from them.
  if (frame.width > kMaxCameraSide || frame.height > kMaxCameraSide)
    return core::fail(fmt::format("Kamerabild zu groß: {}x{}", frame.width, frame.height));
  if (frame.format == CameraPixelFormat::Mjpeg) return decode_mjpeg(frame.bytes);
  const std::uint64_t w = frame.width;
  const std::uint64_t h = frame.height;
  const std::uint64_t n = w * h;
  if (frame.format == CameraPixelFormat::Yuyv && frame.bytes.size() < 2 * n) return core::fail("YUYV zu kurz");
  if (frame.format == CameraPixelFormat::Nv12 && frame.bytes.size() < nv12_bytes_needed(w, h))
    return core::fail("NV12 zu kurz");

  RgbaPicture picture{frame.width, frame.height, std::vector<std::uint8_t>(n * 4, 255)};
  std::uint8_t* out = picture.rgba.data();
  switch (frame.format) {
    case CameraPixelFormat::Yuyv: convert_yuyv(frame.bytes, n, out); break;
    case CameraPixelFormat::Nv12: convert_nv12(frame.bytes, w, h, out); break;
    case CameraPixelFormat::Gray: convert_packed(frame.bytes, n, 1, false, out); break;
    case CameraPixelFormat::RawRgb: convert_packed(frame.bytes, n, 3, false, out); break;
    case CameraPixelFormat::RawBgr: convert_packed(frame.bytes, n, 3, true, out); break;
    case CameraPixelFormat::Mjpeg: break;
  }
  return picture;
}

}  // namespace veilcaster::media
