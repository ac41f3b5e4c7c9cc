#pragma once
// The test pattern: a capture source that needs no screen, window or camera. Seven colour bars
// over the upper two thirds, a grey ramp below, and a white vertical band that sweeps from left
// to right once every 4 seconds.

#include <cstdint>
#include <vector>

#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/media/capture.hpp"
#include "veilcaster/media/frame_sink.hpp"

namespace veilcaster::media {

// Draws pattern pictures of one size. Every bar row and every ramp row is the same, so it keeps
// one of each and copies them; only the band moves from picture to picture.
class PatternPainter {
 public:
  PatternPainter(std::uint32_t width, std::uint32_t height);

  // The RGBA picture (width × height × 4 bytes, alpha 255) `elapsed` after the pattern started.
  std::vector<std::uint8_t> draw(core::Duration elapsed) const;
  // The same picture into `pixels`, resized to fit; every byte is written, so a buffer of an
  // earlier picture serves without clearing.
  void draw_into(core::Duration elapsed, std::vector<std::uint8_t>& pixels) const;

  // The band's centre column at `elapsed`.
  static std::uint64_t band_position(core::Duration elapsed, std::uint32_t width);

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> bar_row_;
  std::vector<std::uint8_t> ramp_row_;
};

// The body of the pattern thread: draws and sends one picture per interval, paced by sleeping,
// until `stop` is set. Logs nothing.
void pattern_thread(FrameSink sink, core::Duration interval, StopFlag stop, std::uint32_t width, std::uint32_t height,
                    core::Clock& clock);

// Starts the thread "veilcaster-pattern" drawing request.width × request.height at request.fps.
core::Result<CaptureHandle> start_pattern(const CaptureRequest& request, FrameSink sink);

}  // namespace veilcaster::media
