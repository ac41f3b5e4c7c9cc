#pragma once
// The picture that moves between threads: captured frames, the compositor's NV12 output and the
// small BGRA picture the user interface shows.
//
// A `Frame` is immutable and shared by reference count (`FramePtr`); it can only be built through
// the factories below, which check that the bytes match the size and format exactly. A frame
// built with a `BufferPool` hands its bytes (and its preview's) back to that pool once its last
// reference goes, when the pool still exists.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "veilcaster/core/error.hpp"
#include "veilcaster/media/buffer_pool.hpp"

namespace veilcaster::media {

enum class PixelFormat : std::uint8_t {
  Rgba = 0,  // 4 bytes per pixel: red, green, blue, alpha; rows without padding
  Bgra = 1,  // as Rgba with blue and red swapped
  Nv12 = 2,  // a width × height luma plane, then interleaved U/V bytes, one pair per 2 × 2 block
};

// What the user interface shows: BGRA pixels, rows without padding, width × height × 4 bytes.
struct PreviewImage {
  std::vector<std::uint8_t> bgra;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PreviewImage&, const PreviewImage&) = default;
};

class Frame;
using FramePtr = std::shared_ptr<const Frame>;

class Frame {
  // Lets only the factories construct (explicit, so "{}" cannot stand in for it), while still
  // allowing make_shared.
  struct Key {
    explicit Key() = default;
  };

 public:
  // The byte count a frame of this format and size must hold. Computed in 64 bits so that no
  // short buffer can pass by wrap-around; nullopt when the count exceeds 64 bits (no buffer fits).
  static std::optional<std::uint64_t> required_bytes(PixelFormat format, std::uint32_t width, std::uint32_t height);

  // Each fails with "<format>-Größe passt nicht" when data does not hold exactly the required
  // bytes; the bytes (and the preview) are released then.
  static core::Result<FramePtr> rgba(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data,
                                     const std::shared_ptr<BufferPool>& recycle = nullptr);
  static core::Result<FramePtr> bgra(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data);
  static core::Result<FramePtr> nv12(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data,
                                     std::optional<PreviewImage> preview = std::nullopt,
                                     const std::shared_ptr<BufferPool>& recycle = nullptr);

  std::span<const std::uint8_t> data() const { return data_; }
  // Present only on NV12 output frames for which a preview was requested.
  const std::optional<PreviewImage>& preview() const { return preview_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  PixelFormat format() const { return format_; }

  Frame(Key, std::vector<std::uint8_t> data, std::optional<PreviewImage> preview, std::uint32_t width,
        std::uint32_t height, PixelFormat format, std::weak_ptr<BufferPool> recycle)
      : data_(std::move(data)),
        preview_(std::move(preview)),
        width_(width),
        height_(height),
        format_(format),
        recycle_(std::move(recycle)) {}
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame();

 private:
  static core::Result<FramePtr> make(PixelFormat format, std::uint32_t width, std::uint32_t height,
                                     std::vector<std::uint8_t> data, std::optional<PreviewImage> preview,
                                     const std::shared_ptr<BufferPool>& recycle);

  // Not const only so that the destructor can hand them back; never changed before that.
  std::vector<std::uint8_t> data_;
  std::optional<PreviewImage> preview_;
  const std::uint32_t width_;
  const std::uint32_t height_;
  const PixelFormat format_;
  const std::weak_ptr<BufferPool> recycle_;
};

}  // namespace veilcaster::media
