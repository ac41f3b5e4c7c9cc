#pragma once
// The picture a camera serves for each sample, read from the shared frame section with the rules
// both cameras follow: black without a section or while the program does not publish (its last
// frame is 1.5 s old or older), the newest frame scaled to the stream's size when its sequence is
// new, otherwise the picture served last. Platform-free: the camera library's frame thread and
// the program's PipeWire camera use it alike.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veilcaster::camera {

class PictureSource {
 public:
  // `section` is the whole mapped section, or empty when there is none. A section is made usable
  // (its header initialised when it is not valid yet) and told the stream's size. The picture
  // starts black.
  PictureSource(std::span<std::byte> section, std::uint32_t width, std::uint32_t height);

  // Brings the picture up to date at the wall-clock time `now_ms` (Unix milliseconds) and
  // returns it: width × height NV12 bytes.
  const std::vector<std::uint8_t>& update(std::uint64_t now_ms);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  void fill_black();

  std::span<std::byte> section_;
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> picture_;
  std::vector<std::uint8_t> scratch_;
  std::uint64_t last_sequence_ = 0;
};

}  // namespace veilcaster::camera
