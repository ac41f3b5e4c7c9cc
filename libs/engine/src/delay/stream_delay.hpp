#pragma once
// The stream delay: rendered frames wait as JPEG planes in the delay ring and reach the virtual
// camera once the delay has passed; while nothing is due, black frames keep the camera fed.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "delay/delay_ring.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/worker_group.hpp"
#include "veilcaster/media/frame.hpp"

namespace veilcaster::engine {

// Jobs that may wait for a delay worker; the engine's send blocks beyond that.
inline constexpr std::size_t kDelayJobsWaiting = 16;

// The longest delay that takes effect.
inline constexpr core::Duration kLongestDelay = std::chrono::seconds(120);

// A copy of one NV12 frame for a worker to encode into its slot or, with `decode`, the slot's
// stored planes for a worker to decode shortly before the frame is due.
struct DelayJob {
  std::uint64_t index = 0;
  std::uint64_t generation = 0;
  std::vector<std::uint8_t> data;  // Y plane, then interleaved Cb/Cr pairs
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<const DelayPlanes> decode = nullptr;
};

// `stream_delay_ms` as the delay that takes effect.
core::Duration delay_duration(std::uint32_t stream_delay_ms);

// Splits the job's NV12 data into Y, Cb and Cr and encodes each plane.
core::Result<DelayPlanes> encode_delay_job(const DelayJob& job);

// The planes back as one NV12 picture: Y, then Cb and Cr interleaved.
core::Result<std::vector<std::uint8_t>> decode_delay_planes(const DelayPlanes& planes);

// Body of a delay worker thread: does the work into the ring until the channel is closed and
// empty, or until a stop is requested; the jobs still queued then are dropped.
void delay_worker(core::Receiver<DelayJob> jobs, std::shared_ptr<DelayRing> ring, std::stop_token stop);

class StreamDelay {
 public:
  using Publish = std::function<void(const media::FramePtr&)>;

  struct OutputParams {
    core::Duration delay{0};
    core::Duration frame_interval{0};
    std::uint32_t width = 0, height = 0;  // output size, for the black filler
    bool blackout = false;
  };

  StreamDelay() = default;  // holds nothing; the engine's before it is built and after teardown
  // Starts `workers` detached threads "veilcaster-delay-<i>" in its own group; one that cannot
  // start is skipped.
  StreamDelay(core::Clock& clock, unsigned workers, std::uint64_t byte_cap = kDelayRingCap);

  // Copies the frame into a job for its new slot. Blocks while 16 jobs wait; when no worker is
  // left the job is released and the slot stays empty.
  void queue(const media::Frame& nv12);

  // Publishes every due frame in render order. While the delay builds up (no delayed frame has
  // gone out since the ring was last emptied), a black frame goes out whenever two frame
  // intervals pass without one. Once delayed frames flow, a late one is waited for instead: a
  // black frame then would only flash between two pictures.
  void output(const OutputParams& params, const Publish& publish);

  // Empties the ring and starts the filler's count from now: the delay builds up again.
  void restart();

  DelayFill fill() const;
  const std::shared_ptr<DelayRing>& ring() const { return ring_; }
  unsigned workers() const { return workers_; }
  // The worker threads, for the owner to stop and wait for once the job channel is closed.
  const core::WorkerGroup& worker_group() const { return group_; }

  // Closes the job channel (workers finish the queued jobs and end), then lets go of the ring.
  void reset();

 private:
  core::Clock* clock_ = nullptr;
  core::Sender<DelayJob> jobs_;
  std::shared_ptr<DelayRing> ring_;
  core::TimePoint last_output_;
  bool delivering_ = false;  // a delayed frame went out since the last restart
  unsigned workers_ = 0;
  core::WorkerGroup group_;
};

}  // namespace veilcaster::engine
