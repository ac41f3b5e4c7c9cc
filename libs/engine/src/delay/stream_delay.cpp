#include "delay/stream_delay.hpp"

#include <algorithm>
#include <string>

#include "delay/plane_jpeg.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"

namespace veilcaster::engine {
namespace {

constexpr const char* kDelayTarget = "veilcaster_engine::delay";
constexpr const char* kEngineTarget = "veilcaster_engine";

std::vector<std::uint8_t> black_nv12(std::uint32_t width, std::uint32_t height) {
  const std::size_t luma = std::size_t{width} * height;
  std::vector<std::uint8_t> bytes(luma + 2 * (std::size_t{width / 2} * (height / 2)), 128);
  std::fill_n(bytes.begin(), luma, std::uint8_t{0});
  return bytes;
}

}  // namespace

core::Duration delay_duration(std::uint32_t stream_delay_ms) {
  return std::min<core::Duration>(std::chrono::milliseconds(stream_delay_ms), kLongestDelay);
}

StreamDelay::StreamDelay(core::Clock& clock, unsigned workers, std::uint64_t byte_cap)
    : clock_(&clock), ring_(std::make_shared<DelayRing>(byte_cap)), last_output_(clock.now()) {
  auto [tx, rx] = core::bounded<DelayJob>(kDelayJobsWaiting);
  jobs_ = std::move(tx);
  for (unsigned i = 0; i < workers; ++i) {
    auto started = group_.spawn("veilcaster-delay-" + std::to_string(i),
                                [rx, ring = ring_, stop = group_.stop_token()]() mutable {
                                  delay_worker(std::move(rx), std::move(ring), stop);
                                });
    if (started) ++workers_;
  }
}

void StreamDelay::queue(const media::Frame& nv12) {
  if (!ring_) return;
  std::vector<std::uint8_t> data(nv12.data().begin(), nv12.data().end());
  const DelaySlot slot = ring_->reserve(clock_->now());
  // Back-pressure: waits while the workers are behind. With no worker left the job comes back
  // and is released; its slot is skipped when overdue.
  (void)jobs_.send(DelayJob{slot.index, slot.generation, std::move(data), nv12.width(), nv12.height()});
}

void StreamDelay::output(const OutputParams& params, const Publish& publish) {
  if (!ring_) return;
  const core::Duration delay = std::min(params.delay, kLongestDelay);
  // Frames due soon are decoded by the workers; one the workers have not finished (or that
  // found no room in the job queue) is decoded here when it is due.
  while (auto request = ring_->next_to_decode(clock_->now(), delay, kDecodeLead)) {
    if (!jobs_.try_send(DelayJob{request->slot.index, request->slot.generation, {}, 0, 0, std::move(request->planes)}))
      break;
  }
  while (auto due = ring_->take_due(clock_->now(), delay)) {
    const DelayPlanes& planes = due->planes;
    auto nv12 = due->nv12 ? core::Result<std::vector<std::uint8_t>>(std::move(*due->nv12))
                          : decode_delay_planes(planes);
    if (!nv12) {
      VC_LOG_WARN(kDelayTarget, "Verzögerung (Dekodieren): {:#}", nv12.error());
      break;  // the frames behind it wait for the next pass
    }
    // A blackout also covers frames rendered before it was switched on.
    if (params.blackout) *nv12 = black_nv12(planes.width, planes.height);
    auto frame = media::Frame::nv12(planes.width, planes.height, std::move(*nv12));
    if (!frame) {
      VC_LOG_WARN(kEngineTarget, "Verzögerung: {:#}", frame.error());
    } else {
      publish(*frame);
      delivering_ = true;
    }
    last_output_ = clock_->now();
  }
  if (!delivering_ && core::saturating_elapsed(last_output_, clock_->now()) > 2 * params.frame_interval) {
    if (auto filler = media::Frame::nv12(params.width, params.height, black_nv12(params.width, params.height))) {
      publish(*filler);
    }
    last_output_ = clock_->now();
  }
}

void StreamDelay::restart() {
  if (!ring_) return;
  ring_->clear();
  last_output_ = clock_->now();
  delivering_ = false;
}

DelayFill StreamDelay::fill() const { return ring_ ? ring_->fill(clock_->now()) : DelayFill{}; }

void StreamDelay::reset() {
  jobs_.reset();
  ring_.reset();
}

}  // namespace veilcaster::engine
