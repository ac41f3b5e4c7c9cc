// The replies of the text threads: checks move from detecting to waiting or reading and become
// results; the history of results becomes the text regions of each output frame.
#include <algorithm>
#include <chrono>

#include "text/text_censor.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "veilcaster_engine::text";
constexpr core::Duration kHistoryKept = 5s;

// Running average in which a new sample counts for one fifth: an average of 10 ms fed 20 ms
// becomes 12 ms. An average at zero climbs slowly, so a first sample of 10 ms shows as 2 ms.
void feed(float& average, core::Duration sample) { average = 0.8F * average + 0.2F * core::to_milliseconds(sample); }

void record_text_result(TextCensor& text, TextCheck check, const core::Clock& clock) {
  TextResult result{{}, check.captured, check.frame_id};
  // The shorter list sets the limit, so neither lines nor hits is indexed past its end.
  const std::size_t lines = std::min(check.lines.size(), check.hits.size());
  for (std::size_t i = 0; i < lines; ++i)
    for (const auto& span : check.hits[i]) result.regions.push_back(hit_rect(check.lines[i], span));

  // Counted from check.sent, so time spent in the waiting slot is part of it.
  const core::Duration took = clock.elapsed_since(check.sent);
  feed(text.text_ms, took);
  feed(text.text_input_ms, check.input_time);
  text.last_line_count = check.lines.size();
  VC_LOG_DEBUG(kTarget, "Textprüfung Bild {}: {} Zeilen, {} neu gelesen, {} Fundstellen, {:.1f} ms", check.frame_id,
               text.last_line_count, text.newly_read, result.regions.size(), core::to_milliseconds(took));

  // The history stays in rising frame order, which text_regions_for_frame needs for both of its
  // searches. An entry goes in before the first one with a greater id.
  const auto position = std::find_if(text.history.begin(), text.history.end(),
                                     [&](const TextResult& entry) { return entry.frame_id > result.frame_id; });
  text.history.insert(position, std::move(result));
  // The newest two results stay however old they are; only entries before them are dropped by age.
  while (text.history.size() >= 3 && clock.elapsed_since(text.history.front().captured) > kHistoryKept)
    text.history.pop_front();
}

void hand_to_reader(TextCensor& text, TextCheck check, std::vector<TextLine> lines, const core::Clock& clock) {
  if (!text.started()) return;
  // Without lines the reader has nothing to do, so an empty result is recorded at once. It still
  // matters: as the newest entry it marks the frame as checked and free of hits. The read average
  // falls as if fed zero.
  if (lines.empty()) {
    text.newly_read = 0;
    text.text_read_ms *= 0.8F;
    record_text_result(text, std::move(check), clock);
    return;
  }
  const std::uint32_t width = check.frame->width(), height = check.frame->height();
  // The scale never exceeds 1. With a size limit of 1280, a 2560 x 1440 frame gives 0.5 and the
  // last value of the job is 3.5; an unscaled frame gives 2.0.
  const float scale = std::min(1.0F, static_cast<float>(text.size_limit) / static_cast<float>(std::max(width, height)));
  send_text_message(text, ReadJob{ReadLines{std::move(lines), check.frame, check.frame_id, 1.5F / scale + 0.5F}});
  text.reading = std::move(check);
}

// Hands the check waiting for the reader on, if there is one.
void read_waiting(TextCensor& text, const core::Clock& clock) {
  if (!text.waiting) return;
  WaitingCheck next = std::move(*text.waiting);
  text.waiting.reset();
  hand_to_reader(text, std::move(next.check), std::move(next.lines), clock);
}

}  // namespace

// The span runs in fractions of the line's width, and the box is widened by a quarter of the line
// height on each side. A line at 100, 50 of 200 x 40 with span 0.25 to 0.5 gives 140, 46 and 70 x
// 48. Nothing is clamped to the frame.
TextRect hit_rect(const TextLine& line, const LineSpan& span) {
  return {line.x + line.w * span.start - 0.25F * line.h, line.y - 0.1F * line.h,
          line.w * (span.end - span.start) + 0.5F * line.h, 1.2F * line.h};
}

// The outer optional is filled only for TextReady; the inner one then holds the error, or nothing
// when the models loaded. Other replies return an empty outer value.
std::optional<std::optional<std::string>> apply_text_result(TextCensor& text, TextReply reply,
                                                            const core::Clock& clock) {
  if (auto* ready = std::get_if<TextReady>(&reply)) {
    text.ready = !ready->error.has_value();
    text.failed = ready->error.has_value();
    if (text.failed) drop_text_checks(text);
    dispatch_text_check(text, clock);
    return std::move(ready->error);
  }
  if (auto* detected = std::get_if<TextDetected>(&reply)) {
    // A reply whose check was dropped or replaced finds no matching id and is ignored.
    if (!text.detecting || text.detecting->frame_id != detected->frame_id) return std::nullopt;
    TextCheck check = std::move(*text.detecting);
    text.detecting.reset();
    check.input_time += detected->input_time;
    feed(text.text_infer_ms, detected->inference_time);
    feed(text.text_cpu_ms, detected->processing_time);
    if (!text.reading) {
      hand_to_reader(text, std::move(check), std::move(detected->lines), clock);
    } else {
      // The reader takes one check at a time. This slot also holds just one, so storing here
      // replaces whatever was waiting.
      text.waiting = WaitingCheck{std::move(check), std::move(detected->lines)};
    }
    dispatch_text_check(text, clock);
    return std::nullopt;
  }
  if (auto* read = std::get_if<TextRead>(&reply)) {
    if (!text.reading || text.reading->frame_id != read->frame_id) return std::nullopt;
    TextCheck check = std::move(*text.reading);
    text.reading.reset();
    feed(text.text_read_ms, read->read_time);
    check.input_time += read->input_time;
    text.newly_read = read->newly_read;
    check.lines = std::move(read->lines);
    check.hits = std::move(read->hits);
    // Recorded before the waiting check moves up, since that one may have no lines and would then
    // set newly_read to zero and record its own result.
    record_text_result(text, std::move(check), clock);
    read_waiting(text, clock);
    dispatch_text_check(text, clock);
    return std::nullopt;
  }
  const auto& failed = std::get<TextFailed>(reply);
  if (text.detecting && text.detecting->frame_id == failed.frame_id) text.detecting.reset();
  // Cleared before read_waiting below, so a failed check is not handed to the reader. A failure
  // adds nothing to the history, and earlier results stay in use.
  if (text.waiting && text.waiting->check.frame_id == failed.frame_id) text.waiting.reset();
  if (text.reading && text.reading->frame_id == failed.frame_id) {
    text.reading.reset();
    read_waiting(text, clock);
  }
  dispatch_text_check(text, clock);
  return std::nullopt;
}

std::vector<CensorRegion> text_regions_for_frame(const TextCensor& text, std::uint64_t frame_id,
                                                 core::TimePoint captured, core::Duration hold, bool look_ahead,
                                                 std::uint32_t width, std::uint32_t height) {
  std::vector<CensorRegion> regions;
  if (!text.has_work()) return regions;
  std::vector<const TextResult*> taken;
  bool first = true;
  // Walks from newest to oldest. The newest result not after this frame is taken whatever its age,
  // older ones only within the hold. With a hold of 300 ms, results 100, 250 and 400 ms old give
  // the first two; a single one 400 ms old is still taken.
  for (auto it = text.history.rbegin(); it != text.history.rend(); ++it) {
    if (it->frame_id > frame_id) continue;
    const bool within = core::saturating_elapsed(it->captured, captured) <= hold;
    if (first || within) taken.push_back(&*it);
    first = false;
    if (!within) break;
  }
  if (look_ahead) {
    const auto next = std::find_if(text.history.begin(), text.history.end(),
                                   [&](const TextResult& entry) { return entry.frame_id > frame_id; });
    if (next != text.history.end()) taken.push_back(&*next);
  }
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  for (const auto* result : taken)
    for (const auto& r : result->regions) regions.push_back({r.x / w, r.y / h, r.w / w, r.h / h});
  return regions;
}

// The checks must go along with the history, or a late reply would still match its slot and put an
// old result back.
void clear_text_state(TextCensor& text) {
  text.history.clear();
  drop_text_checks(text);
}

void drop_text_checks(TextCensor& text) {
  text.pending.reset();
  text.detecting.reset();
  text.waiting.reset();
  text.reading.reset();
}

}  // namespace veilcaster::engine
