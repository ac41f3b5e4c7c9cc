#pragma once
// The picture a preview made from the newest frame, kept until a newer frame arrives.
//
// The cache is keyed by the frame itself, through a weak reference: a buffer address alone
// could be reused by the next frame's allocation, which would keep showing the old picture.
// The weak reference neither keeps the frame's pixels alive nor lets another frame match.

#include <QImage>
#include <memory>
#include <optional>

#include "veilcaster/media/frame.hpp"

namespace veilcaster::preview {

// BGRA bytes, rows top to bottom without gaps, as an image with its own copy; none when the
// bytes are fewer than 4 x width x height (or that count does not fit). A width or height of 0
// gives an empty image.
std::optional<QImage> picture_from(const media::PreviewImage& picture);

class PictureCache {
 public:
  // The picture element for `frame`: none when the frame carries no preview or its buffer is
  // too short (the cache then stays as it was); else the cached image when it was made from
  // this very frame, or a new one, which replaces it.
  std::optional<QImage> picture_for(const media::FramePtr& frame);

  // Lets go of the image; the key stays, as the next live render makes a new image anyway.
  void release() { image_.reset(); }

  const std::optional<QImage>& image() const { return image_; }

 private:
  std::weak_ptr<const media::Frame> key_;
  std::optional<QImage> image_;
};

}  // namespace veilcaster::preview
