// The delay workers: each takes NV12 copies from the shared job channel and stores their JPEG
// planes into the frame's slot, or decodes a stored frame shortly before it is due. Workers
// finish out of order; the slot index keeps render order.
#include <algorithm>

#include "delay/plane_jpeg.hpp"
#include "delay/stream_delay.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"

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

// The planes back as one NV12 picture: Y, then Cb and Cr interleaved.
core::Result<std::vector<std::uint8_t>> decode_delay_planes(const DelayPlanes& planes) {
  const std::size_t chroma = std::size_t{planes.width / 2} * (planes.height / 2);
  auto y = decode_delayed_plane(planes.y, std::size_t{planes.width} * planes.height);
  if (!y) return y;
  auto u = decode_delayed_plane(planes.u, chroma);
  if (!u) return u;
  auto v = decode_delayed_plane(planes.v, chroma);
  if (!v) return v;
  std::vector<std::uint8_t> nv12 = std::move(*y);
  const std::size_t pairs = std::min(u->size(), v->size());
  nv12.reserve(nv12.size() + 2 * pairs);
  for (std::size_t i = 0; i < pairs; ++i) {
    nv12.push_back((*u)[i]);
    nv12.push_back((*v)[i]);
  }
  return nv12;
}

void delay_worker(core::Receiver<DelayJob> jobs, std::shared_ptr<DelayRing> ring, std::stop_token stop) {
  while (auto job = jobs.recv()) {
    if (stop.stop_requested()) return;  // the engine is gone: nothing would read the result
    const DelaySlot slot{job->index, job->generation};
    if (job->decode) {
      // A failure leaves the frame without a picture: the output decodes it again and reports it.
      if (auto nv12 = core::call_guarded([&] { return decode_delay_planes(*job->decode); }))
        (void)ring->store_decoded(slot, std::move(*nv12));
      continue;
    }
    auto planes = core::call_guarded([&] { return encode_delay_job(*job); });
    if (!planes) {
      // The slot stays empty; the output skips it once it is overdue.
      VC_LOG_WARN("veilcaster_engine::delay", "Verzögerung: {:#}", planes.error());
      continue;
    }
    (void)ring->store(slot, std::move(*planes));
  }
}

}  // namespace veilcaster::engine
