/*
 * Paints a moving test picture and feeds it to a sink from a detached thread until the stop flag
 * is set. The painter prepares one row of colour bars and one grey ramp row up front; each picture
 * copies these, lays a white band over both and repeats them down the height. The band's place
 * depends only on the time since the thread started, so a dropped or late picture does not slow
 * its sweep.
 */
#include "veilcaster/media/pattern.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

#include "veilcaster/core/thread.hpp"
#include "veilcaster/media/pacing.hpp"

namespace veilcaster::media {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

constexpr std::array<Rgb, 7> kBars = {{
    {235, 235, 235},  // white
    {235, 235, 16},   // yellow
    {16, 235, 235},   // cyan
    {16, 235, 16},    // green
    {235, 16, 235},   // magenta
    {235, 16, 16},    // red
    {16, 16, 235},    // blue
}};

void put(std::uint8_t* pixel, Rgb rgb) {
  pixel[0] = rgb[0];
  pixel[1] = rgb[1];
  pixel[2] = rgb[2];
  pixel[3] = 255;
}

// Whether row y lies in the upper two thirds, which show the bars.
bool is_bar_row(std::uint64_t y, std::uint64_t height) { return 6 * y / height <= 3; }

}  // namespace

PatternPainter::PatternPainter(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), bar_row_(std::size_t{width} * 4), ramp_row_(std::size_t{width} * 4) {
  // At width 1920 a bar is 275 columns wide, which leaves 270 for the last one. At width 8 it is 2
  // columns wide, so only the first four colours appear.
  const std::uint64_t bar_width = (std::uint64_t{width} + 6) / 7;  // ceil(W / 7); never 0 when a column exists
  for (std::uint32_t x = 0; x < width; ++x) {
    put(&bar_row_[std::size_t{x} * 4], kBars[std::min<std::uint64_t>(x / bar_width, 6)]);
    const float ramp = std::min(std::max(static_cast<float>(x) / static_cast<float>(width) * 255.0f, 0.0f), 255.0f);
    const auto grey = static_cast<std::uint8_t>(ramp);
    put(&ramp_row_[std::size_t{x} * 4], {grey, grey, grey});
  }
}

// The left-to-right sweep takes four seconds: after 5 s the phase is 1.25, its fraction 0.25, and
// at width 1920 the band is centred on column 480. A negative time gives column 0.
std::uint64_t PatternPainter::band_position(core::Duration elapsed, std::uint32_t width) {
  const auto whole = std::chrono::floor<std::chrono::seconds>(elapsed);
  const auto nanos = elapsed - whole;
  const float seconds = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
  const float phase = seconds * 0.25f;
  const float fraction = phase - std::trunc(phase);
  const float position = fraction * static_cast<float>(width);
  return position > 0.0f ? static_cast<std::uint64_t>(position) : 0;
}

std::vector<std::uint8_t> PatternPainter::draw(core::Duration elapsed) const {
  const std::size_t row_bytes = std::size_t{width_} * 4;
  std::vector<std::uint8_t> pixels(row_bytes * height_);
  if (pixels.empty()) return pixels;

  // The band covers the columns x with |x − p| < b.
  const std::uint64_t half_width = width_ / 80;
  const std::uint64_t p = band_position(elapsed, width_);
  // At width 1920 the half width is 24, so p = 480 covers columns 457 to 503. Near the left edge
  // the start is held at 0 instead of wrapping below zero, and below width 80 the range is empty
  // and no band is drawn.
  const std::uint64_t first = p + 1 > half_width ? p + 1 - half_width : 0;
  const std::uint64_t end = std::min<std::uint64_t>(p + half_width, width_);
  // The row is taken by value, so the band is painted on a copy and the prepared rows stay clean
  // for the next picture.
  auto with_band = [&](std::vector<std::uint8_t> row) {
    for (std::uint64_t x = first; x < end; ++x) put(&row[x * 4], {255, 255, 255});
    return row;
  };
  const std::vector<std::uint8_t> bars = with_band(bar_row_);
  const std::vector<std::uint8_t> ramp = with_band(ramp_row_);

  std::uint8_t* out = pixels.data();
  // At height 1080 rows 0 to 719 show the bars: 6 * 719 / 1080 is 3, while 6 * 720 / 1080 is 4.
  for (std::uint32_t y = 0; y < height_; ++y, out += row_bytes)
    std::memcpy(out, is_bar_row(y, height_) ? bars.data() : ramp.data(), row_bytes);
  return pixels;
}

void pattern_thread(FrameSink sink, core::Duration interval, StopFlag stop, std::uint32_t width, std::uint32_t height,
                    core::Clock& clock) {
  const core::TimePoint start = clock.now();
  SleepPacer pacer(clock, interval, start);
  const PatternPainter painter(width, height);
  while (!stop_requested(stop)) {
    // A picture that fails its check, or that finds no memory, is dropped.
    auto frame = core::call_guarded(
        [&] { return Frame::rgba(width, height, painter.draw(clock.elapsed_since(start))); });
    if (frame) sink.send(std::move(*frame), clock.now());
    pacer.wait();
  }
}

core::Result<CaptureHandle> start_pattern(const CaptureRequest& request, FrameSink sink) {
  StopFlag stop = make_stop_flag();
  const core::Duration interval = capture_interval(request.fps);
  // The thread gets its own copy of the stop flag pointer and the handle gets the other; both
  // refer to one atomic, which is how the handle reaches a detached thread.
  auto started = core::spawn_detached("veilcaster-pattern", [sink = std::move(sink), interval, stop,
                                                             width = request.width, height = request.height]() mutable {
    pattern_thread(std::move(sink), interval, std::move(stop), width, height, core::SystemClock::instance());
  });
  if (!started) return core::fail(std::move(started.error()));
  return CaptureHandle::pattern(std::move(stop));
}

}  // namespace veilcaster::media
