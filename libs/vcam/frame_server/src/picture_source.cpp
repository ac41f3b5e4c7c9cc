/*
 * Keeps one NV12 picture at the stream's size and refreshes it from the shared section on each
 * update. An empty section or a stopped writer turns it black, a new frame is scaled into it, and
 * otherwise the last picture stays.
 */
#include "veilcaster/camera/picture_source.hpp"

#include "veilcaster/camera/nv12.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::camera {

PictureSource::PictureSource(std::span<std::byte> section, std::uint32_t width, std::uint32_t height)
    : section_(section), width_(width), height_(height), picture_(nv12_size(width, height)) {
  fill_black();
  if (!section_.empty()) {
    // Must come before the size is recorded: on an invalid header it stores 1920 × 1080, which
    // would overwrite the stream's size.
    vcam::init_shared_header(section_);
    vcam::set_requested_size(section_, width_, height_);
  }
}

void PictureSource::fill_black() { fill_black_nv12(picture_, width_, height_); }

const std::vector<std::uint8_t>& PictureSource::update(std::uint64_t now_ms) {
  if (section_.empty() || vcam::writer_stopped(section_, now_ms)) {
    fill_black();
    return picture_;
  }
  const auto frame = vcam::read_latest_frame(section_, scratch_, now_ms);
  if (frame && frame->sequence != last_sequence_ &&
      scale_nv12_nearest(scratch_, frame->width, frame->height, picture_, width_, height_)) {
    last_sequence_ = frame->sequence;
  }
  return picture_;
}

}  // namespace veilcaster::camera
