#pragma once
// The engine's side of the text censor: the term list in force, the frame waiting to be checked,
// the checks in flight with the two text threads, and the history of results that becomes the
// text regions of each output frame. Touched by the engine thread only.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "text/text_messages.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/settings.hpp"
#include "veilcaster/core/worker_group.hpp"
#include "veilcaster/engine/censor_region.hpp"

namespace veilcaster::media::gpu {
class GpuKernels;
}

namespace veilcaster::engine {

// One frame's check while it is with the text threads.
struct TextCheck {
  std::vector<TextLine> lines;
  std::vector<LineHits> hits;
  core::TimePoint captured;
  core::TimePoint sent;
  core::Duration input_time{0};
  IngestedFramePtr frame;
  std::uint64_t frame_id = 0;
};

struct WaitingCheck {
  TextCheck check;
  std::vector<TextLine> lines;
};

struct PendingTextFrame {
  core::TimePoint captured;
  std::uint64_t frame_id = 0;
  IngestedFramePtr frame;
};

// A checked frame's rectangles to cover, in pixels of the output frame.
struct TextRect {
  float x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const TextRect&, const TextRect&) = default;
};

struct TextResult {
  std::vector<TextRect> regions;
  core::TimePoint captured;
  std::uint64_t frame_id = 0;
};

struct TextTerms {
  std::vector<std::string> terms;
  bool emails = false, phones = false;
};

struct TextCensor {
  // Present once the threads are started.
  core::Sender<TextJob> job_tx;
  core::Sender<ReadJob> read_tx;
  core::Receiver<TextReply> reply_rx;

  std::vector<std::string> terms;
  bool emails = false, phones = false;

  std::deque<TextResult> history;  // ascending frame ids
  std::optional<TextCheck> detecting;
  std::optional<WaitingCheck> waiting;
  std::optional<TextCheck> reading;
  std::optional<PendingTextFrame> pending;

  std::uint64_t last_line_count = 0;
  std::uint64_t newly_read = 0;
  std::uint32_t size_limit = 1920;
  float text_ms = 0, text_infer_ms = 0, text_cpu_ms = 0, text_read_ms = 0, text_input_ms = 0;
  bool ready = false;
  bool failed = false;
  // The text and text-read threads, once started; the engine's teardown tells them to stop and
  // waits for them.
  core::WorkerGroup workers;

  bool started() const { return static_cast<bool>(job_tx); }
  // A term or a switch is in force.
  bool has_work() const { return !terms.empty() || emails || phones; }
  std::optional<std::uint64_t> newest_result() const {
    if (history.empty()) return std::nullopt;
    return history.back().frame_id;
  }
};

// The text detection input for a frame: its size in multiples of 32 (at least 32) with the
// longest side at most `size_limit`, and the scale from frame to detection pixels.
struct DetectionSize {
  std::uint32_t width = 0, height = 0;
  float scale = 1;
  friend bool operator==(const DetectionSize&, const DetectionSize&) = default;
};
DetectionSize text_detection_size(std::uint32_t frame_width, std::uint32_t frame_height, std::uint32_t size_limit);

// The longest side of the text detection input for a model size: 1280, 1600 or 1920.
std::uint32_t text_size_limit(core::Model model);

// Starts the text threads with the first frame that has work to do, then offers the frame:
// it replaces any frame still waiting and is sent as soon as the threads may take it.
void ensure_text_thread(TextCensor& text, const media::gpu::GpuKernels& kernels, std::uint64_t frame_id,
                        core::TimePoint captured, IngestedFramePtr frame,
                        const core::Clock& clock = core::SystemClock::instance());

// Sends the waiting frame when no detection is running and no detected check waits for reading.
void dispatch_text_check(TextCensor& text, const core::Clock& clock = core::SystemClock::instance());

// A detection job goes to the text thread, everything else to the text-read thread. A thread
// that has ended drops the message.
void send_text_message(TextCensor& text, TextJob job);
void send_text_message(TextCensor& text, ReadJob job);

// Takes a new term list and size limit; a changed list forgets the results so far.
void reconfigure_text(TextCensor& text, TextTerms terms, std::uint32_t size_limit);

// Handles one reply of the text threads. For a readiness reply, returns its outcome: the
// error text, or none when the models are ready.
std::optional<std::optional<std::string>> apply_text_result(TextCensor& text, TextReply reply,
                                                            const core::Clock& clock = core::SystemClock::instance());

// The text regions of one output frame, normalised to its size.
std::vector<CensorRegion> text_regions_for_frame(const TextCensor& text, std::uint64_t frame_id,
                                                 core::TimePoint captured, core::Duration hold, bool look_ahead,
                                                 std::uint32_t width, std::uint32_t height);

// Forgets the results and every check in flight (a new source starts).
void clear_text_state(TextCensor& text);
// Drops the waiting frame and the checks in flight; their late replies find no slot.
void drop_text_checks(TextCensor& text);

// The rectangle around a hit on a line, widened by a quarter of the line height on each side
// and a tenth of it above and below.
TextRect hit_rect(const TextLine& line, const LineSpan& span);

}  // namespace veilcaster::engine
