#pragma once
// The text-read thread: reads the lines the text thread found and finds the watched terms,
// e-mail addresses and phone numbers in them. Every line gets a fingerprint of its pixels and
// a line read before is not read again; text that scrolled by whole pixels is first placed
// exactly on its previous position, so that it keeps its fingerprint.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "text/text_messages.hpp"
#include "veilcaster/core/channel.hpp"
#include "veilcaster/core/clock.hpp"
#include "veilcaster/core/error.hpp"
#include "veilcaster/detect/term.hpp"
#include "veilcaster/detect/text_recognizer.hpp"
#include "veilcaster/detect/vocabulary.hpp"
#include "veilcaster/media/gpu/gpu_kernels.hpp"

namespace veilcaster::engine {

struct CachedRead {
  LineHits spans;  // empty when the line holds nothing sensitive
  core::TimePoint last_use;
};
using ReadCache = std::unordered_map<std::uint64_t, CachedRead>;

struct ReaderState {
  core::Sender<TextReply> replies;
  std::vector<TextLine> previous_lines;  // of the last frame read successfully, as placed
  std::vector<detect::TextRecognizer> recognizers;  // index = width class
  std::vector<std::string> terms;
  bool emails = false, phones = false;
  std::vector<detect::Term> compiled_terms;
  media::gpu::GpuKernels kernels;
  ReadCache cache;
  std::shared_ptr<const detect::Vocabulary> vocabulary;
  core::Receiver<ReadJob> jobs;
};

struct ReadOutcome {
  std::vector<TextLine> lines;  // placed
  std::vector<LineHits> hits;   // one list per line
  core::Duration read_time{0};
  core::Duration input_time{0};
  std::uint64_t newly_read = 0;
};

// SipHash-1-3 with a zero key over the line's read width, width class, rounded height and its
// 256 brightness values quantised to 13 levels. The position is not part of it.
std::uint64_t line_fingerprint(const TextLine& line, std::span<const float> sig);

// Votes for how far the text moved vertically: one per pair of a new and a previous line of
// about the same x, width and height.
using ShiftVotes = std::map<std::int32_t, std::uint32_t>;
ShiftVotes vote_shifts(std::span<const TextLine> previous, std::span<const TextLine> lines, float tolerance);

// (votes from k - c to k + c, votes of k, -|k|, k): the larger, the better the shift k.
using ShiftScore = std::tuple<std::uint64_t, std::uint32_t, std::int64_t, std::int32_t>;
ShiftScore shift_window_score(const ShiftVotes& votes, std::int32_t c, std::int32_t k);

// The vote-weighted mean shift around the best-scoring shift; none without votes.
std::optional<std::int32_t> estimate_shift(const ShiftVotes& votes, std::int32_t c);

// For every new line, the closest previous line that, moved by `shift`, lies on it within the
// tolerance and inside the frame of height `frame_height`.
std::vector<std::optional<std::size_t>> match_text_lines(std::span<const TextLine> previous,
                                                         std::span<const TextLine> lines, std::int32_t shift,
                                                         float tolerance, float frame_height);

// How many of the sample lines' fingerprints, from `sig` (256 values per line), are cached.
std::size_t count_cached_lines(std::span<const TextLine> samples, std::span<const float> sig, const ReadCache& cache);

// The spans to cover in one recognised line of `read_width` recogniser pixels: the terms that
// score at least -2 (short ones only as whole words), then the e-mail addresses and phone
// numbers when switched on. Each span reaches from just after the character read before it to
// the character read after it, so that no glyph of what it hides stays outside.
struct SpotRules {
  std::span<const detect::Term> terms;
  bool emails = false, phones = false;
  const detect::Vocabulary* vocabulary = nullptr;
};
LineHits spot_line(const SpotRules& rules, std::span<const float> probabilities, std::uint32_t read_width);

// Reads the new lines of a frame: places them on the previous lines when the text scrolled,
// takes what the cache knows and recognises the rest. Updates the cache and, on success, the
// previous lines.
core::Result<ReadOutcome> read_text_lines(ReaderState& state, const media::IngestedFrame& frame,
                                          std::vector<TextLine> lines, float tolerance,
                                          const core::Clock& clock = core::SystemClock::instance());

// Takes a new term list: compiles what can be compiled and empties the cache.
void set_reader_terms(ReaderState& state, SetTerms terms);

// The body of "veilcaster-text-read"; ends when the read-job channel is closed or `stop` is
// requested (between two jobs).
void text_read_thread(ReaderState state, std::stop_token stop = {});

}  // namespace veilcaster::engine
