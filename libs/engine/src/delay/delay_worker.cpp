// The delay workers: each takes NV12 copies from the shared job channel and stores their JPEG
// planes into the frame's slot. Workers finish out of order; the slot index keeps render order.
#include "delay/plane_jpeg.hpp"
#include "delay/stream_delay.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::engine {

core::Result<DelayPlanes> encode_delay_job(const DelayJob& job) {
  const std::uint32_t w = job.width, h = job.height;
  const std::size_t luma = std::size_t{w} * h;
  const std::size_t chroma = std::size_t{w / 2} * (h / 2);
  if (job.data.size() < luma + 2 * chroma) {
    return core::fail(core::Error("NV12-Größe passt nicht").context("JPEG kodieren"));
  }
  std::vector<std::uint8_t> cb(chroma), cr(chroma);
  const std::uint8_t* pairs = job.data.data() + luma;
  for (std::size_t i = 0; i < chroma; ++i) {
    cb[i] = pairs[2 * i];
    cr[i] = pairs[2 * i + 1];
  }
  DelayPlanes planes;
  planes.width = w;
  planes.height = h;
  auto y = encode_plane_jpeg(std::span(job.data).first(luma), w, h);
  if (!y) return core::fail(std::move(y.error()));
  planes.y = std::move(*y);
  auto u = encode_plane_jpeg(cb, w / 2, h / 2);
  if (!u) return core::fail(std::move(u.error()));
  planes.u = std::move(*u);
  auto v = encode_plane_jpeg(cr, w / 2, h / 2);
  if (!v) return core::fail(std::move(v.error()));
  planes.v = std::move(*v);
  return planes;
}

void delay_worker(core::Receiver<DelayJob> jobs, std::shared_ptr<DelayRing> ring) {
  while (auto job = jobs.recv()) {
    auto planes = encode_delay_job(*job);
    if (!planes) {
      // The slot stays empty; the output skips it once it is overdue.
      VC_LOG_WARN("veilcaster_engine::delay", "Verzögerung: {:#}", planes.error());
      continue;
    }
    (void)ring->store({job->index, job->generation}, std::move(*planes));
  }
}

}  // namespace veilcaster::engine
