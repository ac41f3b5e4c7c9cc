/*
 * Makes video frames whose byte count matches their format and size, and hands their buffers back
 * for reuse when they die. The rgba, bgra and nv12 factories all go through make, which checks the
 * size before it builds the shared, read-only frame. The destructor then returns the buffers to
 * the pool, if there is one.
 */
#include "veilcaster/media/frame.hpp"

#include <limits>

namespace veilcaster::media {

std::optional<std::uint64_t> Frame::required_bytes(PixelFormat format, std::uint32_t width, std::uint32_t height) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t pixels = std::uint64_t{width} * height;  // a u32 × u32 product always fits
  switch (format) {
    case PixelFormat::Rgba:
    case PixelFormat::Bgra:
      if (pixels > max / 4) return std::nullopt;
      return pixels * 4;
    case PixelFormat::Nv12:
      // The product by 3 comes before the halving, so the limit is max / 3. 1920 × 1080 gives
      // 2073600 * 3 / 2 = 3110400 bytes; an odd pixel count rounds down.
      if (pixels > max / 3) return std::nullopt;
      return pixels * 3 / 2;
  }
  return std::nullopt;
}

core::Result<FramePtr> Frame::make(PixelFormat format, std::uint32_t width, std::uint32_t height,
                                   std::vector<std::uint8_t> data, std::optional<PreviewImage> preview,
                                   const std::shared_ptr<BufferPool>& recycle) {
  const auto required = required_bytes(format, width, height);
  // Too many bytes are refused just as too few are.
  if (!required || *required != data.size()) {
    switch (format) {
      case PixelFormat::Rgba: return core::fail("RGBA-Größe passt nicht");
      case PixelFormat::Bgra: return core::fail("BGRA-Größe passt nicht");
      case PixelFormat::Nv12: return core::fail("NV12-Größe passt nicht");
    }
  }
  return std::make_shared<const Frame>(Key{}, std::move(data), std::move(preview), width, height, format, recycle);
}

Frame::~Frame() {
  // The frame does not keep the pool alive: when the pool is gone, or none was given, the buffers
  // are simply freed with the frame.
  const std::shared_ptr<BufferPool> pool = recycle_.lock();
  if (!pool) return;
  pool->give_back(std::move(data_));
  if (preview_) pool->give_back(std::move(preview_->bgra));
}

core::Result<FramePtr> Frame::rgba(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data,
                                   const std::shared_ptr<BufferPool>& recycle) {
  return make(PixelFormat::Rgba, width, height, std::move(data), std::nullopt, recycle);
}

core::Result<FramePtr> Frame::bgra(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data) {
  return make(PixelFormat::Bgra, width, height, std::move(data), std::nullopt, nullptr);
}

core::Result<FramePtr> Frame::nv12(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data,
                                   std::optional<PreviewImage> preview, const std::shared_ptr<BufferPool>& recycle) {
  return make(PixelFormat::Nv12, width, height, std::move(data), std::move(preview), recycle);
}

}  // namespace veilcaster::media
