// Starting the text threads, handing them frames and keeping their term list in force.
#include "text/text_censor.hpp"

#include <algorithm>
#include <cmath>

#include "text/saturating.hpp"
#include "text/text_thread.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/media/gpu/gpu_kernels.hpp"

namespace veilcaster::engine {
namespace {

constexpr const char* kTarget = "veilcaster_engine::text";

// Scales one side and rounds it up to a multiple of 32. With a scale of 2/3, a height of 1080
// becomes 720, and (720 + 31) / 32 * 32 gives 736.
std::uint32_t detection_side(std::uint32_t side, float scale) {
  const std::uint32_t scaled = saturating_cast<std::uint32_t>(std::ceil(static_cast<float>(side) * scale));
  // Done in 64 bits, because adding 31 to a side near the 32-bit limit would wrap to a tiny
  // number.
  const std::uint64_t rounded = (std::uint64_t{scaled} + 31) / 32 * 32;
  // The lower bound lifts a side of 0 to 32; the upper bound is the largest multiple of 32 that
  // still fits the return type.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rounded, 32, UINT32_MAX / 32 * 32));
}

void start_text_threads(TextCensor& text, const media::gpu::GpuKernels& kernels, const media::IngestedFrame& frame) {
  VC_LOG_INFO(kTarget, "Text-Zensur startet");
  const DetectionSize size = text_detection_size(frame.width(), frame.height(), text.size_limit);
  auto [job_tx, jobs] = core::unbounded<TextJob>();
  auto [read_tx, read_jobs] = core::unbounded<ReadJob>();
  auto [replies, reply_rx] = core::unbounded<TextReply>();
  // Kept for the case that the thread cannot start: its failure then arrives like a failed load.
  core::Sender<TextReply> own_replies = replies;
  // The closure holds its own copies or moved values of all it uses, among them two sets of
  // kernels, so the new thread never refers back to `kernels` or `text`.
  auto spawned = text.workers.spawn(
      "veilcaster-text", [replies = std::move(replies), read_jobs = std::move(read_jobs), jobs = std::move(jobs),
                          own = media::gpu::GpuKernels(kernels), reader = media::gpu::GpuKernels(kernels), size,
                          workers = text.workers]() mutable {
        text_thread(std::move(replies), std::move(read_jobs), std::move(jobs), std::move(own), std::move(reader),
                    size.width, size.height, std::move(workers));
      });
  if (!spawned) {
    const core::Error error = std::move(spawned.error()).context("Text-Thread");
    VC_LOG_WARN(kTarget, "Text-Zensur: {:#}", error);
    (void)own_replies.send(TextReady{error.full()});
  }
  (void)read_tx.send(SetTerms{text.terms, text.emails, text.phones});
  // By now the term list is queued, which makes it the first job on the read channel, ahead of
  // lines that would otherwise be searched for nothing.
  text.job_tx = std::move(job_tx);
  text.read_tx = std::move(read_tx);
  text.reply_rx = std::move(reply_rx);
}

}  // namespace

DetectionSize text_detection_size(std::uint32_t frame_width, std::uint32_t frame_height, std::uint32_t size_limit) {
  const float longest = static_cast<float>(std::max(frame_width, frame_height));
  // Capped at 1 so that small frames are not enlarged: 640x480 with a limit of 1280 keeps its
  // size.
  const float scale = std::min(1.0F, static_cast<float>(size_limit) / longest);
  return {detection_side(frame_width, scale), detection_side(frame_height, scale), scale};
}

std::uint32_t text_size_limit(core::Model model) { return 1280 + 320 * static_cast<std::uint32_t>(model); }

void ensure_text_thread(TextCensor& text, const media::gpu::GpuKernels& kernels, std::uint64_t frame_id,
                        core::TimePoint captured, IngestedFramePtr frame, const core::Clock& clock) {
  if (!text.has_work() || text.failed || !frame) return;
  if (!text.started()) start_text_threads(text, kernels, *frame);
  // Only the newest frame is kept, so slow checks skip frames instead of building a backlog. The
  // threads must be started before this line, as it moves `frame` away.
  text.pending = PendingTextFrame{captured, frame_id, std::move(frame)};
  dispatch_text_check(text, clock);
}

void dispatch_text_check(TextCensor& text, const core::Clock& clock) {
  // `reading` is not tested here, so the next frame can be detected while the previous one is
  // still being read. Until the models are ready, the frame stays in `pending`.
  if (text.detecting || text.waiting || !text.ready || text.failed) return;
  if (!text.pending) return;
  PendingTextFrame next = std::move(*text.pending);
  text.pending.reset();
  if (!text.started()) return;
  const std::uint32_t width = next.frame->width(), height = next.frame->height();
  // Worked out anew for each frame, so a changed frame size or limit takes effect without
  // restarting the threads.
  const DetectionSize size = text_detection_size(width, height, text.size_limit);
  send_text_message(text,
                    TextJob{DetectText{next.frame, next.frame_id, size.width, size.height, width, height, size.scale}});
  // Set after the job above has copied the frame pointer, because this moves it. Check and job
  // then share the frame.
  text.detecting = TextCheck{{},           {}, next.captured, clock.now(), core::Duration{0}, std::move(next.frame),
                             next.frame_id};
}

void send_text_message(TextCensor& text, TextJob job) {
  if (text.job_tx) (void)text.job_tx.send(std::move(job));
}

void send_text_message(TextCensor& text, ReadJob job) {
  if (text.read_tx) (void)text.read_tx.send(std::move(job));
}

void reconfigure_text(TextCensor& text, TextTerms terms, std::uint32_t size_limit) {
  if (size_limit != text.size_limit) {
    text.size_limit = size_limit;
    if (text.started()) send_text_message(text, ReadJob{ClearCache{}});
  }
  // The comparison respects order, so the same terms in another sequence count as a new list.
  if (terms.emails == text.emails && terms.phones == text.phones && terms.terms == text.terms) return;
  text.terms = std::move(terms.terms);
  text.emails = terms.emails;
  text.phones = terms.phones;
  // The old rectangles were found with the old terms. If the threads are not running yet, the
  // stored list reaches them when they start.
  text.history.clear();
  if (text.started()) send_text_message(text, ReadJob{SetTerms{text.terms, text.emails, text.phones}});
}

}  // namespace veilcaster::engine
