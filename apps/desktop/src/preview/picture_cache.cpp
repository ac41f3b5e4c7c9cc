/*
 * Converts a frame's BGRA preview into an image and keeps the last result, so repeated redraws of
 * one frame copy its pixels once. A lookup compares the frame with the stored key and converts
 * only on a miss. Key and image are replaced together, after the conversion has succeeded.
 */
#include "preview/picture_cache.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

namespace veilcaster::preview {
namespace {

// When neither orders before the other, both share one control block and so belong to the same
// frame.
bool same_frame(const std::weak_ptr<const media::Frame>& key, const media::FramePtr& frame) {
  return !key.expired() && !key.owner_before(frame) && !frame.owner_before(key);
}

}  // namespace

std::optional<QImage> picture_from(const media::PreviewImage& picture) {
  const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
  // The first test keeps `4 * pixels` from wrapping; 1920 x 1080 needs 8,294,400 bytes.
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 || picture.bgra.size() < 4 * pixels) return std::nullopt;
  if (pixels == 0) return QImage();
  // Keeps both sides, and the bytes of a row, within an int.
  constexpr auto kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4);
  if (picture.width > kMaxSide || picture.height > kMaxSide) return std::nullopt;
  // Little-endian BGRA is what Qt calls ARGB32.
  QImage image(static_cast<int>(picture.width), static_cast<int>(picture.height), QImage::Format_ARGB32);
  if (image.isNull()) return std::nullopt;  // more than this process can hold
  const std::size_t row = std::size_t{4} * picture.width;
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(image.scanLine(y), picture.bgra.data() + row * static_cast<std::size_t>(y), row);
  }
  return image;
}

std::optional<QImage> PictureCache::picture_for(const media::FramePtr& frame) {
  if (!frame || !frame->preview()) return std::nullopt;
  // After a release the key can still match, so the image is tested too.
  if (image_ && same_frame(key_, frame)) return image_;
  auto made = picture_from(*frame->preview());
  if (!made) return std::nullopt;
  key_ = frame;
  image_ = std::move(made);
  return image_;
}

}  // namespace veilcaster::preview
