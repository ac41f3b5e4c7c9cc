// A camera picture as a driver hands it over: a format, a size and bytes, all from outside.
#include "fuzz_input.hpp"
#include "veilcaster/media/camera_frame.hpp"

namespace {

// Sides from the input: mostly small, so every run stays fast, sometimes far beyond the bound.
std::uint32_t side(veilcaster::fuzz::Input& in) {
  static constexpr std::uint32_t kHuge[] = {0, 1, 8193, 65500, 1u << 31, 0xFFFFFFFFu};
  const std::uint16_t raw = in.u16();
  if (raw & 0x8000) return kHuge[raw % std::size(kHuge)];
  return raw % 1025;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veilcaster;
  fuzz::Input in(data, size);
  media::CameraFrame frame;
  frame.format = static_cast<media::CameraPixelFormat>(in.byte() % 6);
  frame.width = side(in);
  frame.height = side(in);
  frame.bytes = in.rest();
  auto picture = media::convert_camera_frame(frame);
  if (!picture) return 0;
  if (picture->width > media::kMaxCameraSide || picture->height > media::kMaxCameraSide)
    fuzz::broken("a picture beyond the bound");
  if (picture->rgba.size() != std::size_t{picture->width} * picture->height * 4) fuzz::broken("wrong RGBA size");
  if (frame.format == media::CameraPixelFormat::Mjpeg &&
      (picture->width > frame.width || picture->height > frame.height))
    fuzz::broken("an MJPEG picture larger than the camera");
  return 0;
}
