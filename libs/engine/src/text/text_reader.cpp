/*
 * Turns the line rectangles of a frame into the spans to cover, and reads only those lines whose
 * pixels have no recent reading. The thread loop takes one job at a time and owns the reader
 * state, so the functions here work on it without locks. A read job estimates the scroll, places
 * the lines, fingerprints them, looks them up and sends the misses to the recognisers in batches.
 * The cache and the previous lines carry over from one job to the next. The cache stores spans,
 * not text, so its entries hold only for the terms and switches in force, and a new list has to
 * empty it.
 */
#include "text/text_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "text/batch_reading.hpp"
#include "text/line_cutting.hpp"
#include "text/saturating.hpp"
#include "text/siphash.hpp"
#include "text/word_search.hpp"
#include "veilcaster/core/thread.hpp"
#include "text/receive.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/detect/line_decoding.hpp"
#include "veilcaster/detect/personal_data.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "veilcaster_engine::text";
// Brightness values per line in the signature kernel's output. The offsets into that output and
// the size of the hashed message both build on it.
constexpr std::size_t kSigValues = 256;
// Bounds the GPU work of the scroll search: with a tolerance of 3 there are 7 candidate shifts and
// so at most 56 rectangles.
constexpr std::size_t kMostSamples = 8;
constexpr core::Duration kCacheKept = 10s;
constexpr float kLeastTermScore = -2.0F;
constexpr std::size_t kLongestPartWord = 7;  // shorter terms must stand as words of their own

// Writes the low `bytes` bytes of `value` at `at`, least significant first; returns the end.
std::size_t put_le(std::span<std::uint8_t> out, std::size_t at, std::uint64_t value, int bytes) {
  // The caller must leave room in `out`, and `bytes` may be 8 at most, since a shift by 64 bits is
  // undefined. The value 0x0102 in 2 bytes is written as 02 01.
  for (int i = 0; i < bytes; ++i) out[at++] = static_cast<std::uint8_t>(value >> (8 * i));
  return at;
}

media::gpu::LineRect rect_of(const TextLine& line, float shift = 0) { return {line.x, line.y + shift, line.w, line.h}; }

// Keeps placed lines on whole pixels. Scroll shifts are whole numbers too, so a line moved from
// frame to frame stays on the pixel grid and can give the same brightness values again. The size
// is left as detected.
TextLine rounded_position(TextLine line) {
  line.x = std::round(line.x);
  line.y = std::round(line.y);
  return line;
}

std::vector<TextLine> without_placement(std::span<const TextLine> lines) {
  std::vector<TextLine> placed;
  for (const auto& line : lines) placed.push_back(rounded_position(line));
  return placed;
}

// The shift at which the sample lines' fingerprints hit the cache most often; none when the
// text cannot be placed (no votes, no usable sample, no hit).
core::Result<std::optional<std::int32_t>> find_scroll_shift(ReaderState& state, const media::IngestedFrame& frame,
                                                            std::span<const TextLine> lines, float tolerance) {
  const auto& previous = state.previous_lines;
  const float height = static_cast<float>(frame.height());
  // Rounded up, so a tolerance of 2.3 searches 3 pixels to each side of the estimate.
  const std::int32_t c = saturating_cast<std::int32_t>(std::ceil(tolerance));
  const auto s0 = estimate_shift(vote_shifts(previous, lines, tolerance), c);
  if (!s0) return std::nullopt;

  // In 64 bits, because an estimate near the 32-bit limits would overflow when the tolerance is
  // added.
  const std::int64_t low = std::int64_t{*s0} - c, high = std::int64_t{*s0} + c;
  std::vector<TextLine> kept;
  const auto matches = match_text_lines(previous, lines, *s0, tolerance, height);
  for (const auto& match : matches) {
    if (!match) continue;
    const TextLine& p = previous[*match];
    // A sample must lie inside the frame at both ends of the search range, and so at each shift
    // between them. Otherwise some candidates would be compared by pixels outside the picture.
    if (p.y + static_cast<float>(low) >= 0 && p.y + p.h + static_cast<float>(high) <= height) kept.push_back(p);
  }
  if (kept.empty()) return std::nullopt;
  // Spreads the samples over the kept lines: 20 lines give a step of 2 and the samples 0, 2, up to
  // 14; 7 lines give a step of 1 and are all used.
  const std::size_t step = std::max<std::size_t>(1, kept.size() / kMostSamples);
  std::vector<TextLine> samples;
  for (std::size_t i = 0; i < kept.size() && samples.size() < kMostSamples; i += step) samples.push_back(kept[i]);

  std::vector<media::gpu::LineRect> rects;
  // Shift outside, sample inside: the slices taken from the kernel's output below rely on this
  // order.
  for (std::int64_t shift = low; shift <= high; ++shift)
    for (const auto& p : samples) rects.push_back(rect_of(p, static_cast<float>(shift)));
  auto sig = media::gpu::run_sig_kernel(state.kernels, frame, rects);
  if (!sig) return std::unexpected(std::move(sig.error()));

  // Most hits wins; between equals, the one closest to the estimate, then the first.
  std::optional<std::int32_t> best;
  std::size_t best_hits = 0;
  std::int64_t best_distance = 0;
  const std::size_t per_candidate = samples.size() * kSigValues;
  for (std::int64_t shift = low; shift <= high; ++shift) {
    // With 3 samples a candidate takes 768 values, so the third candidate starts at 1536.
    const std::size_t at = static_cast<std::size_t>(shift - low) * per_candidate;
    // The samples are passed unmoved, which is fine because a fingerprint leaves out the position.
    // A hit means that the pixels at the moved place look like a line already read.
    const std::size_t hits = count_cached_lines(samples, std::span<const float>(*sig).subspan(at, per_candidate),
                                                state.cache);
    const std::int64_t distance = std::abs(shift - *s0);
    if (!best || hits > best_hits || (hits == best_hits && distance < best_distance)) {
      best = static_cast<std::int32_t>(shift);
      best_hits = hits;
      best_distance = distance;
    }
  }
  // Without a hit no pixels confirm the estimate, so the caller falls back to rounding the
  // detected positions.
  if (best_hits == 0) return std::nullopt;
  return best;
}

}  // namespace

std::uint64_t line_fingerprint(const TextLine& line, std::span<const float> sig) {
  // 4 + 8 + 4 bytes for the line's own values, then 4 for each brightness value. A field added
  // below needs more room here.
  std::array<std::uint8_t, 16 + 4 * kSigValues> message{};
  std::size_t at = put_le(message, 0, line.read_width, 4);
  at = put_le(message, at, line.width_class, 8);
  at = put_le(message, at, static_cast<std::uint32_t>(round_saturating<std::int32_t>(line.h)), 4);
  for (std::size_t i = 0; i < kSigValues; ++i) {
    // Values missing from a short signature count as 0, so the message keeps its full length.
    const float v = i < sig.size() ? sig[i] : 0.0F;
    // Coarse steps let slight noise pass: 0.50 and 0.52 both become 6, while 0.55 becomes 7.
    at = put_le(message, at, static_cast<std::uint32_t>(round_saturating<std::int32_t>(v * 12.0F)), 4);
  }
  return siphash13(message);
}

// Pairs up all lines, so wrong pairs vote as well, but the true shift gathers the most. Lines at y
// 100, 140 and 180 that move to 90, 130 and 170 give -10 three votes, and -50 and 30 two each.
// Width and height get twice the tolerance, as both edges of a line may be off.
ShiftVotes vote_shifts(std::span<const TextLine> previous, std::span<const TextLine> lines, float tolerance) {
  ShiftVotes votes;
  for (const auto& b : lines) {
    for (const auto& p : previous) {
      if (std::abs(b.x - p.x) <= tolerance && std::abs(b.w - p.w) <= 2 * tolerance &&
          std::abs(b.h - p.h) <= 2 * tolerance)
        ++votes[round_saturating<std::int32_t>(b.y - p.y)];
    }
  }
  return votes;
}

ShiftScore shift_window_score(const ShiftVotes& votes, std::int32_t c, std::int32_t k) {
  // Both ends are worked out in 64 bits and clamped, so a shift near the 32-bit limits does not
  // wrap round.
  const auto low = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{k} - c, INT32_MIN));
  const auto high = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{k} + c, INT32_MAX));
  std::uint64_t window = 0;
  for (auto it = votes.lower_bound(low); it != votes.end() && it->first <= high; ++it) window += it->second;
  const auto own = votes.find(k);
  // Tuples compare from left to right: a full window counts first, then the shift's own votes,
  // then the smaller movement. With all of that equal, +4 wins over -4. The absolute value is
  // taken in 64 bits because that of INT32_MIN does not fit in 32.
  return {window, own == votes.end() ? 0 : own->second, -std::abs(std::int64_t{k}), k};
}

std::optional<std::int32_t> estimate_shift(const ShiftVotes& votes, std::int32_t c) {
  if (votes.empty()) return std::nullopt;
  std::optional<ShiftScore> best;
  // Only shifts that have votes are tried as the centre, so the window averaged below holds at
  // least the centre's own votes and `total` is not 0.
  for (const auto& [k, count] : votes) {
    const ShiftScore score = shift_window_score(votes, c, k);
    if (!best || score > *best) best = score;
  }
  const std::int32_t k = std::get<3>(*best);
  const auto low = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{k} - c, INT32_MIN));
  const auto high = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{k} + c, INT32_MAX));
  float weighted = 0, total = 0;
  for (auto it = votes.lower_bound(low); it != votes.end() && it->first <= high; ++it) {
    weighted += static_cast<float>(std::int64_t{it->first} * it->second);
    total += static_cast<float>(it->second);
  }
  // With 1 vote for -11 and 3 for -10 the mean is -41 / 4 = -10.25, which gives -10.
  return round_saturating<std::int32_t>(weighted / total);
}

std::vector<std::optional<std::size_t>> match_text_lines(std::span<const TextLine> previous,
                                                         std::span<const TextLine> lines, std::int32_t shift,
                                                         float tolerance, float frame_height) {
  const float s = static_cast<float>(shift);
  std::vector<std::optional<std::size_t>> matches;
  for (const auto& b : lines) {
    std::optional<std::size_t> best;
    float best_distance = 0;
    for (std::size_t i = 0; i < previous.size(); ++i) {
      const TextLine& p = previous[i];
      const float distance = std::abs(b.y - p.y - s);
      // The previous line is tested at its moved place: from y 100 with a shift of -10 it lands on
      // 90, and a new line at 91 is 1 away. On a tie the earlier index stays. Several new lines
      // may match the same previous line.
      if (std::abs(b.x - p.x) <= tolerance && std::abs(b.w - p.w) <= 2 * tolerance &&
          std::abs(b.h - p.h) <= 2 * tolerance && p.y + s >= 0 && distance <= tolerance &&
          p.y + s + p.h <= frame_height && (!best || distance < best_distance)) {
        best = i;
        best_distance = distance;
      }
    }
    matches.push_back(best);
  }
  return matches;
}

std::size_t count_cached_lines(std::span<const TextLine> samples, std::span<const float> sig, const ReadCache& cache) {
  std::size_t hits = 0;
  // Stops at the first sample without a full set of values. The lookup leaves `last_use` alone, so
  // probing shifts does not keep old readings alive.
  for (std::size_t i = 0; i < samples.size() && (i + 1) * kSigValues <= sig.size(); ++i)
    hits += cache.contains(line_fingerprint(samples[i], sig.subspan(i * kSigValues, kSigValues))) ? 1 : 0;
  return hits;
}

LineHits spot_line(const SpotRules& rules, std::span<const float> probabilities, std::uint32_t read_width) {
  const detect::Vocabulary& vocabulary = *rules.vocabulary;
  // One time step covers 8 recogniser pixels, so a width of 320 has 40 steps. The minimum of 1
  // keeps the divisions below from dividing by 0.
  const float steps = std::max(static_cast<float>(read_width) * 0.125F, 1.0F);
  std::optional<std::vector<detect::DecodedChar>> decoded;
  const auto chars = [&]() -> const std::vector<detect::DecodedChar>& {
    // Decoded on first use and then kept. A line without a term hit is not decoded at all unless
    // addresses or numbers are wanted.
    if (!decoded) decoded = detect::greedy_decode(probabilities, vocabulary);
    return *decoded;
  };
  // A character is read at one time step somewhere inside its glyph, not at its edges: the
  // cover of the steps first..last reaches back to just after the character read before them
  // and on up to the character read after them (the line's ends when there is none).
  const auto span_of = [&](std::size_t first, std::size_t last) {
    // With characters at steps 2, 5, 8 and 12 of 40, a hit on 5 to 8 starts at 3 and ends at 12,
    // which gives 0.075 to 0.3. A step beyond the line's own width is held at 1.
    const auto& line = chars();
    std::size_t from = 0;
    std::optional<std::size_t> to;
    for (const auto& c : line) {
      if (c.frame < first) from = c.frame + 1;
      if (c.frame > last) {
        to = c.frame;
        break;
      }
    }
    return LineSpan{std::min(static_cast<float>(std::min(from, first)) / steps, 1.0F),
                    to ? std::min(static_cast<float>(*to) / steps, 1.0F) : 1.0F};
  };

  LineHits hits;
  for (const auto& term : rules.terms) {
    const auto match = term.score(probabilities, vocabulary.class_count(), vocabulary.space_index);
    if (!match || match->score < kLeastTermScore) continue;
    // Tested after the score, because the word test needs the decoded characters and most of that
    // work can be saved.
    if (term.sets.size() <= kLongestPartWord && !detect::is_whole_word(chars(), match->start_frame, match->end_frame))
      continue;
    hits.push_back(span_of(match->start_frame, match->end_frame));
  }
  if (rules.emails || rules.phones) {
    const auto& line = chars();
    for (const auto& found : detect::find_personal_data(line, rules.emails, rules.phones)) {
      std::size_t first = found.start;
      // The bracket that opens an area code belongs to the number it hides.
      if (found.kind == detect::PersonalDataSpan::phone && first > 0 && line[first - 1].character == U'(') --first;
      // `found.end` is the index of the last character itself, not one past it.
      hits.push_back(span_of(line[first].frame, line[found.end].frame));
    }
  }
  return hits;
}

core::Result<ReadOutcome> read_text_lines(ReaderState& state, const media::IngestedFrame& frame,
                                          std::vector<TextLine> lines, float tolerance, const core::Clock& clock) {
  const core::TimePoint t0 = clock.now();
  // Checked before any state is touched, so this failure leaves cache and previous lines as they
  // were.
  if (state.recognizers.size() < kRecognizerClasses.size() || !state.vocabulary)
    return core::fail("Text-Lesemodelle fehlen");

  std::vector<TextLine> placed;
  std::optional<std::int32_t> shift;
  if (!state.previous_lines.empty() && !lines.empty()) {
    auto found = find_scroll_shift(state, frame, lines, tolerance);
    if (!found) return std::unexpected(std::move(found.error()));
    shift = *found;
  }
  if (shift) {
    const auto matches = match_text_lines(state.previous_lines, lines, *shift, tolerance,
                                          static_cast<float>(frame.height()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A line without a partner, such as one that has just scrolled into view, keeps its detected
      // place, rounded.
      if (!matches[i]) {
        placed.push_back(rounded_position(lines[i]));
        continue;
      }
      // Takes over the whole previous line, not just its position. Size, read width and class go
      // into the fingerprint, so a height detected as 20 before and 20.6 now would round to 21 and
      // miss the cache.
      TextLine moved = state.previous_lines[*matches[i]];
      moved.y += static_cast<float>(*shift);
      placed.push_back(moved);
    }
  } else {
    placed = without_placement(lines);
  }

  std::vector<media::gpu::LineRect> rects;
  for (const auto& line : placed) rects.push_back(rect_of(line));
  auto sig = media::gpu::run_sig_kernel(state.kernels, frame, rects);
  if (!sig) return std::unexpected(std::move(sig.error()));
  const core::TimePoint t1 = clock.now();

  ReadOutcome outcome;
  outcome.hits.resize(placed.size());
  std::vector<std::uint64_t> fingerprints;
  std::vector<bool> unread(placed.size(), true);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    fingerprints.push_back(
        line_fingerprint(placed[i], std::span<const float>(*sig).subspan(i * kSigValues, kSigValues)));
    if (auto cached = state.cache.find(fingerprints[i]); cached != state.cache.end()) {
      // Renewing the time keeps text that stays on screen in the cache. The spans are fractions of
      // the width, so they hold wherever the line now lies.
      cached->second.last_use = t1;
      outcome.hits[i] = cached->second.spans;
      unread[i] = false;
    }
  }
  outcome.input_time = clock.elapsed_since(t0);

  // The unread lines in batches of similar width, each cut and scaled on the GPU; then the
  // batches are read side by side.
  std::vector<std::size_t> unread_lines;
  for (std::size_t i = 0; i < placed.size(); ++i)
    if (unread[i]) unread_lines.push_back(i);
  std::vector<ReadBatch> batches = plan_read_batches(placed, unread_lines);
  // The images of all batches are cut before any is read, so a GPU failure here returns before a
  // new reading is stored. The time counts as input time, apart from the reading.
  for (auto& batch : batches) {
    std::vector<media::gpu::LineRect> rects;
    std::vector<std::uint32_t> widths;
    for (const std::size_t i : batch.indices) {
      rects.push_back(rect_of(placed[i]));
      widths.push_back(std::min(placed[i].read_width, batch.width));
    }
    const core::TimePoint ta = clock.now();
    auto images = media::gpu::run_lines_kernel(state.kernels, frame, rects, widths, batch.width);
    if (!images) return std::unexpected(std::move(images.error()));
    outcome.input_time += clock.elapsed_since(ta);
    batch.images = std::move(*images);
  }

  // Holds views into the state, so the compiled terms and the vocabulary must stay unchanged until
  // the batches are read.
  const SpotRules rules{state.compiled_terms, state.emails, state.phones, state.vocabulary.get()};
  const core::TimePoint tb = clock.now();
  auto found = read_batches(state.recognizers, rules, batches);
  // A reading counts as used when it is done, not when the read began: a slow read must not
  // leave readings that are already too old to survive the next read.
  const core::TimePoint done = clock.now();
  outcome.read_time = core::saturating_elapsed(tb, done);
  std::optional<core::Error> failure;
  for (std::size_t c = 0; c < batches.size(); ++c) {
    if (!found[c]) {
      if (!failure) failure = std::move(found[c].error());
      continue;  // the batches that were read keep their readings
    }
    for (auto& [i, spans] : *found[c]) {
      // The spans are copied into the cache before the next line moves them away. Empty spans are
      // stored too, so a line with nothing to cover is not read again.
      state.cache[fingerprints[i]] = CachedRead{spans, done};
      outcome.hits[i] = std::move(spans);
    }
    outcome.newly_read += batches[c].indices.size();
  }
  // The frame fails as a whole, but the batches that worked are cached, so lines that look the
  // same next time need no second reading. The previous lines stay those of the last good frame.
  if (failure) return std::unexpected(std::move(*failure));

  // Age is measured from the time of the lookup: a reading last used 9.9 s before it stays, one at
  // 10 s goes.
  std::erase_if(state.cache,
                [&](const auto& entry) { return core::saturating_elapsed(entry.second.last_use, t1) >= kCacheKept; });
  state.previous_lines = placed;
  outcome.lines = std::move(placed);
  return outcome;
}

void set_reader_terms(ReaderState& state, SetTerms terms) {
  std::vector<detect::Term> compiled;
  // Without a vocabulary nothing compiles, and the list in force is then empty.
  if (state.vocabulary) {
    for (const auto& term : terms.terms)
      if (auto made = detect::Term::compile(term, *state.vocabulary)) compiled.push_back(std::move(*made));
  }
  if (compiled.size() < terms.terms.size()) {
    VC_LOG_INFO(kTarget, "Text-Zensur: {} von {} Begriffen nutzbar (zu kurz oder unbekannte Schrift)", compiled.size(),
                terms.terms.size());
  }
  state.compiled_terms = std::move(compiled);
  state.terms = std::move(terms.terms);
  state.emails = terms.emails;
  state.phones = terms.phones;
  // Cached spans answer for the old terms. If they stayed, a line already read would keep its old
  // result, and a newly added term in it would stay uncovered.
  state.cache.clear();
}

void text_read_thread(ReaderState state, std::stop_token stop) {
  // A stop request is seen only between jobs; a wait for the next job ends through the channel,
  // when `receive` returns nothing.
  while (!stop.stop_requested()) {
    auto job = receive(state.jobs);
    if (!job) break;
    if (auto* terms = std::get_if<SetTerms>(&*job)) {
      set_reader_terms(state, std::move(*terms));
    } else if (std::holds_alternative<ClearCache>(*job)) {
      state.cache.clear();
    } else if (auto* read = std::get_if<ReadLines>(&*job)) {
      // Success and failure each send one reply with the frame's id, so a read job does not go
      // unanswered, and after a failure the loop goes on with the next job.
      auto outcome = core::call_guarded(
          [&] { return read_text_lines(state, *read->frame, std::move(read->lines), read->tolerance); });
      if (outcome) {
        (void)state.replies.send(TextRead{std::move(outcome->lines), std::move(outcome->hits), outcome->read_time,
                                          outcome->input_time, read->frame_id, outcome->newly_read});
      } else {
        VC_LOG_WARN(kTarget, "Text lesen: {:#}", outcome.error());
        (void)state.replies.send(TextFailed{read->frame_id});
      }
    }
  }
}

}  // namespace veilcaster::engine
