// The text-read thread's pieces: the fingerprint, the scroll estimate, line matching and word
// search as pure functions; and reading itself on the real GPU kernels and recognisers, with
// text drawn by the test.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <chrono>
#include <numeric>

#include <QFont>
#include <QFontMetrics>

#include "text/line_cutting.hpp"
#include "text/siphash.hpp"
#include "text/text_censor.hpp"
#include "text/text_reader.hpp"
#include "text_rendering.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/media/gpu/compositor.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

std::uint64_t openssl_siphash13(std::span<const std::uint8_t> message) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  unsigned size = 8, c_rounds = 1, d_rounds = 3;
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
                               OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
                               OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
                               OSSL_PARAM_construct_end()};
  const std::uint8_t key[16] = {};
  std::uint8_t out[8] = {};
  std::size_t written = 0;
  const bool ok = EVP_MAC_init(ctx, key, sizeof key, params) == 1 &&
                  EVP_MAC_update(ctx, message.data(), message.size()) == 1 &&
                  EVP_MAC_final(ctx, out, &written, sizeof out) == 1;
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  EXPECT_TRUE(ok && written == 8);
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | out[i];
  return value;
}

TEST(SipHash13, MatchesOpenSslForEveryTailLength) {
  std::vector<std::uint8_t> message(1040);
  std::iota(message.begin(), message.end(), std::uint8_t{3});
  for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 1040}) {
    const std::span<const std::uint8_t> part(message.data(), length);
    EXPECT_EQ(siphash13(part), openssl_siphash13(part)) << length;
  }
}

TEST(LineFingerprint, DependsOnTheLinesPixelsAndSizeButNotItsPlace) {
  std::vector<float> sig(256, 0.5F);
  const TextLine line{10, 20, 200, 30, 0, 320};
  const std::uint64_t base = line_fingerprint(line, sig);
  EXPECT_EQ(line_fingerprint({500, 700, 200, 30, 0, 320}, sig), base);
  EXPECT_EQ(line_fingerprint({10, 20, 200, 30.4F, 0, 320}, sig), base);  // the height counts rounded
  EXPECT_NE(line_fingerprint({10, 20, 200, 31, 0, 320}, sig), base);
  EXPECT_NE(line_fingerprint({10, 20, 200, 30, 1, 320}, sig), base);
  EXPECT_NE(line_fingerprint({10, 20, 200, 30, 0, 321}, sig), base);
  // Brightness counts in 13 levels: 0.5 and 0.52 are one level, 0.55 the next.
  sig[7] = 0.52F;
  EXPECT_EQ(line_fingerprint(line, sig), base);
  sig[7] = 0.55F;
  EXPECT_NE(line_fingerprint(line, sig), base);
}

std::vector<TextLine> column_of_lines(float first_y, int count, float step = 40) {
  std::vector<TextLine> lines;
  for (int i = 0; i < count; ++i) lines.push_back({100, first_y + step * static_cast<float>(i), 300, 24, 0, 600});
  return lines;
}

TEST(ScrollShift, TheLinesVoteForHowFarTheTextMoved) {
  const auto previous = column_of_lines(100, 6);
  auto lines = column_of_lines(63, 6);  // scrolled up by 37
  lines[2].x += 1.5F;                     // within the tolerance of 2
  lines[3].h += 5;                        // changed in height by more than 2 t: no vote
  const ShiftVotes votes = vote_shifts(previous, lines, 2);
  EXPECT_EQ(votes.at(-37), 5u);
  EXPECT_EQ(estimate_shift(votes, 2), -37);
  EXPECT_FALSE(estimate_shift({}, 2));
}

TEST(ScrollShift, TheWindowScoreSumsTheNeighbourhood) {
  const ShiftVotes votes{{-1, 2}, {0, 3}, {1, 2}, {4, 5}};
  EXPECT_EQ(shift_window_score(votes, 2, 0), (ShiftScore{7, 3, 0, 0}));
  EXPECT_EQ(shift_window_score(votes, 2, 4), (ShiftScore{5, 5, -4, 4}));
  // The window around 0 outweighs the single strong shift 4; the estimate is its mean.
  EXPECT_EQ(estimate_shift(votes, 2), 0);
  // Equal windows: the shift with more votes of its own wins; (30 + 12) / 4 = 10.5 rounds to 11.
  EXPECT_EQ(estimate_shift({{10, 3}, {12, 1}}, 2), 11);
}

TEST(MatchTextLines, TakesTheClosestPreviousLineInsideTheFrame) {
  const std::vector<TextLine> previous{
      {100, 10, 300, 24, 0, 600}, {100, 400, 300, 24, 0, 600}, {100, 401, 300, 24, 0, 600}};
  const std::vector<TextLine> lines{{101, -27.5F, 300, 24, 0, 600},  // previous 0 moved by -37 would leave the frame
                                    {100, 364, 300, 24, 0, 600},     // 401 - 37: the closer of the two
                                    {100, 200, 300, 24, 0, 600}};
  const auto matches = match_text_lines(previous, lines, -37, 2, 720);
  EXPECT_FALSE(matches[0]);
  EXPECT_EQ(matches[1], 2u);
  EXPECT_FALSE(matches[2]);
  // At the bottom edge: 700 + 24 is beyond a frame 720 high.
  EXPECT_FALSE(match_text_lines({{{100, 690, 300, 24, 0, 600}}}, {{{100, 700, 300, 24, 0, 600}}}, 10, 2, 720)[0]);
}

TEST(CountCachedLines, CountsTheSampleFingerprintsFound) {
  const std::vector<TextLine> samples = column_of_lines(0, 3);
  std::vector<float> sig(3 * 256, 0.25F);
  std::fill(sig.begin() + 256, sig.begin() + 512, 0.75F);
  ReadCache cache;
  cache[line_fingerprint(samples[1], std::span<const float>(sig).subspan(256, 256))] = {};
  EXPECT_EQ(count_cached_lines(samples, sig, cache), 1u);
  cache[line_fingerprint(samples[0], std::span<const float>(sig).subspan(0, 256))] = {};
  EXPECT_EQ(count_cached_lines(samples, sig, cache), 3u);  // lines 0 and 2 look the same
}

// A vocabulary of the 26 lower-case letters and '@', '.', and a line reading a text one
// character per three time steps (each followed by two blanks).
class SpotLine : public ::testing::Test {
 protected:
  SpotLine() {
    std::string dictionary;
    for (char c = 'a'; c <= 'z'; ++c) dictionary += std::string(1, c) + "\n";
    dictionary += "@\n.\n";
    vocabulary = detect::Vocabulary::from_dictionary(dictionary);
  }
  std::vector<float> line(std::string_view text) const {
    std::vector<float> probabilities;
    for (const char c : text) {
      for (int part = 0; part < 3; ++part) {
        std::vector<float> step(vocabulary.class_count(), 0.0F);
        const auto& classes = vocabulary.classes_of(std::string(1, c));
        step[part == 0 && !classes.empty() ? classes.front() : 0] = 1.0F;
        probabilities.insert(probabilities.end(), step.begin(), step.end());
      }
    }
    return probabilities;
  }
  LineHits spot(std::vector<std::string> terms, std::string_view text, std::uint32_t read_width, bool emails = false) {
    compiled.clear();
    for (const auto& term : terms) compiled.push_back(*detect::Term::compile(term, vocabulary));
    return spot_line({compiled, emails, false, &vocabulary}, line(text), read_width);
  }
  detect::Vocabulary vocabulary;
  std::vector<detect::Term> compiled;
};

TEST_F(SpotLine, ShortTermsOnlyAsWholeWords) {
  // A read width of 320 makes each time step 1/40 of the line; characters are read every third
  // step. A hit reaches from just after the character read before it up to the one read after
  // it, since a character is read somewhere inside its glyph, not at its edges.
  EXPECT_TRUE(spot({"kerstin"}, "xxkerstinxx", 320).empty());
  EXPECT_EQ(spot({"kerstinw"}, "xxkerstinwxx", 320), (LineHits{{4 / 40.0F, 30 / 40.0F}}));
  EXPECT_EQ(spot({"kerstin"}, "xx.kerstin.xx", 320), (LineHits{{7 / 40.0F, 30 / 40.0F}}));
}

TEST_F(SpotLine, SpansReachTheLinesEdgesAndPersonalDataFollowsTheTerms) {
  // A line whose own width holds fewer steps than were read: ends are limited to 1.
  EXPECT_EQ(spot({"kerstin"}, "a kerstin", 64), (LineHits{{1 / 8.0F, 1.0F}}));
  // Nothing read before the name or after the address: the covers reach the line's ends.
  EXPECT_EQ(spot({"kerstin"}, "kerstin anna@web.de", 480, true), (LineHits{{0, 21 / 60.0F}, {22 / 60.0F, 1.0F}}));
  // A name inside an address still lets the whole address be covered.
  EXPECT_EQ(spot({"annaweber"}, "x annaweber@web.de x", 480, true),
            (LineHits{{1 / 60.0F, 33 / 60.0F}, {4 / 60.0F, 54 / 60.0F}}));
}

TEST(ReaderTerms, UnusableTermsAreReportedOnceAndTheCacheEmptied) {
  const core::CapturedLog log;
  auto vocabulary = std::make_shared<const detect::Vocabulary>(detect::Vocabulary::from_dictionary("a\nb\nk\n"));
  ReaderState state{{}, {}, {}, {}, false, false, {}, media::gpu::GpuKernels(nullptr), {}, vocabulary, {}};
  state.cache[1] = {};
  set_reader_terms(state, {{"ab", "kab"}, true, false});
  EXPECT_EQ(state.compiled_terms.size(), 1u);
  EXPECT_TRUE(state.cache.empty());
  EXPECT_TRUE(state.emails);
  EXPECT_EQ(log.count(core::LogLevel::Info, "Text-Zensur: 1 von 2 Begriffen nutzbar (zu kurz oder unbekannte Schrift)"),
            1u);
  set_reader_terms(state, {{"kab", "bak"}, false, false});
  EXPECT_EQ(log.count(core::LogLevel::Info, "Begriffen nutzbar"), 1u);
}

// Reading frames drawn by the test, on the GPU and with the real recognisers (loaded once).
class RealReading : public ::testing::Test {
 protected:
  static constexpr std::uint32_t width = 1280, height = 720;

  static void SetUpTestSuite() {
    auto made = media::gpu::Compositor::create();
    ASSERT_TRUE(made) << made.error().full();
    compositor = std::move(*made).release();
    std::vector<detect::TextRecognizer> recognizers;
    for (const auto& kind : kRecognizerClasses) {
      auto loaded = detect::TextRecognizer::load(kind.batch_size, kind.line_width);
      ASSERT_TRUE(loaded) << loaded.error().full();
      recognizers.push_back(std::move(*loaded));
    }
    auto vocabulary = recognizers.front().vocabulary();
    reader = new ReaderState{{},         {}, std::move(recognizers), {}, false, false, {}, compositor->kernels(), {},
                             vocabulary, {}};
  }
  static void TearDownTestSuite() {
    delete reader;
    delete compositor;
  }
  void SetUp() override {
    ASSERT_NE(reader, nullptr);
    reader->cache.clear();
    reader->previous_lines.clear();
    set_reader_terms(*reader, {{"Kerstin Wagner"}, true, false});
  }

  struct Drawn {
    IngestedFramePtr frame;
    std::vector<TextLine> lines;  // as a detector would frame them
  };
  static Drawn draw(const std::vector<std::pair<std::string, QPoint>>& texts, int pixel_size = 26) {
    const auto rendered = detect::testing::render_frame(width, height, pixel_size, texts);
    const QImage rgba = rendered.image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> bytes(rgba.constBits(), rgba.constBits() + rgba.sizeInBytes());
    auto ingested = compositor->ingest(media::Frame::rgba(width, height, std::move(bytes)).value(), width, height,
                                       std::nullopt);
    EXPECT_TRUE(ingested) << ingested.error().full();
    Drawn drawn{ingested ? ingested->frame : nullptr, {}};
    for (const auto& line : rendered.lines) {
      const QRect r = line.bounds.adjusted(-4, -4, 4, 4);
      drawn.lines.push_back(text_line(static_cast<float>(r.x()) + 0.4F, static_cast<float>(r.y()) + 0.4F,
                                      static_cast<float>(r.width()), static_cast<float>(r.height())));
    }
    return drawn;
  }
  core::Result<ReadOutcome> read(const Drawn& drawn, const core::Clock& clock) {
    return read_text_lines(*reader, *drawn.frame, drawn.lines, 2.0F, clock);
  }

  static inline media::gpu::Compositor* compositor = nullptr;
  static inline ReaderState* reader = nullptr;
  core::ManualClock clock;
};

const std::vector<std::string> kTexts{"Signed: Kerstin Wagner", "The weather is fine today", "Meeting at ten",
                                      "Bring the quarterly numbers"};

std::vector<std::pair<std::string, QPoint>> placed_texts(int first_y) {
  std::vector<std::pair<std::string, QPoint>> texts;
  for (std::size_t i = 0; i < kTexts.size(); ++i)
    texts.push_back({kTexts[i], {60, first_y + 60 * static_cast<int>(i)}});
  return texts;
}

TEST_F(RealReading, AFrameSeenBeforeIsNotReadAgain) {
  const Drawn first = draw(placed_texts(200));
  auto outcome = read(first, clock);
  ASSERT_TRUE(outcome) << outcome.error().full();
  EXPECT_EQ(outcome->newly_read, kTexts.size());
  ASSERT_EQ(outcome->lines.size(), kTexts.size());
  // Without previous lines nothing is placed: each line keeps its place, rounded.
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    EXPECT_EQ(outcome->lines[i].x, std::round(first.lines[i].x));
    EXPECT_EQ(outcome->lines[i].y, std::round(first.lines[i].y));
    EXPECT_EQ(outcome->lines[i].w, first.lines[i].w);
  }

  clock.advance(100ms);
  auto again = read(first, clock);
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(again->newly_read, 0u);
  EXPECT_EQ(again->hits, outcome->hits);
}

TEST_F(RealReading, ScrolledTextIsPlacedOnItsOldLinesAndOnlyNewLinesAreRead) {
  auto before = read(draw(placed_texts(200)), clock);
  ASSERT_TRUE(before) << before.error().full();
  auto texts = placed_texts(200 - 37);
  texts.push_back({"A line that scrolled into view", {60, 200 - 37 + 60 * 4}});
  Drawn after = draw(texts);
  // A detector frames the moved lines slightly differently each time.
  for (auto& line : after.lines) line.x += 1.0F;
  auto outcome = read(after, clock);
  ASSERT_TRUE(outcome) << outcome.error().full();
  EXPECT_EQ(outcome->newly_read, 1u);
  ASSERT_EQ(outcome->lines.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    TextLine expected = before->lines[i];
    expected.y -= 37;
    EXPECT_EQ(outcome->lines[i], expected) << i;
  }
  EXPECT_EQ(outcome->lines[4].x, std::round(after.lines[4].x));
}

TEST_F(RealReading, ReadingsUnusedForTenSecondsLeaveTheCache) {
  const Drawn a = draw({{"Signed: Kerstin Wagner", {60, 100}}});
  const Drawn b = draw({{"Meeting at ten", {60, 400}}});
  ASSERT_TRUE(read(a, clock));
  clock.advance(9900ms);
  ASSERT_TRUE(read(b, clock));
  auto a_again = read(a, clock);  // 9.9 s old: still known, and now used again
  ASSERT_TRUE(a_again);
  EXPECT_EQ(a_again->newly_read, 0u);

  clock.advance(10s);  // b was last used exactly 10 s ago when a is read now
  ASSERT_TRUE(read(a, clock));
  auto b_again = read(b, clock);
  ASSERT_TRUE(b_again);
  EXPECT_EQ(b_again->newly_read, 1u);
}

// A clock whose every reading lies `step` after the previous one: reading takes that long.
class SteppingClock final : public core::Clock {
 public:
  core::TimePoint now() const override { return at_ += step; }
  void sleep_until(core::TimePoint deadline) override { at_ = std::max(at_, deadline); }
  core::Duration step{0};

 private:
  mutable core::TimePoint at_{};
};

TEST_F(RealReading, ASlowReadKeepsItsReadingsForTheTimeAfterItIsDone) {
  const Drawn a = draw({{"Signed: Kerstin Wagner", {60, 100}}});
  const Drawn b = draw({{"Meeting at ten", {60, 400}}});
  SteppingClock slow;
  slow.step = 3s;  // reading a takes about 20 s
  auto first = read_text_lines(*reader, *a.frame, a.lines, 2.0F, slow);
  ASSERT_TRUE(first) << first.error().full();
  ASSERT_EQ(first->newly_read, 1u);
  slow.step = 0s;
  slow.sleep_until(slow.now() + 4s);  // b comes 4 s after a's reading was done, a right after it
  ASSERT_TRUE(read_text_lines(*reader, *b.frame, b.lines, 2.0F, slow));
  auto again = read_text_lines(*reader, *a.frame, a.lines, 2.0F, slow);
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(again->newly_read, 0u);
  EXPECT_EQ(again->hits, first->hits);
}

// Where the glyphs of `part` landed when `text` was drawn at `top_left` (as render_frame does).
QRect ink_of(const std::string& text, const std::string& part, QPoint top_left, int pixel_size) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pixel_size);
  const QFontMetrics metrics(font);
  const QString whole = QString::fromStdString(text);
  const auto at = whole.indexOf(QString::fromStdString(part));
  const QPoint pen = top_left + QPoint(metrics.horizontalAdvance(whole.left(at)), metrics.ascent());
  return metrics.tightBoundingRect(QString::fromStdString(part)).translated(pen);
}

// Whether the covers of a line leave no column of `ink` readable.
bool covered(const TextLine& line, const LineHits& hits, const QRect& ink) {
  std::vector<std::pair<float, float>> spans;
  for (const auto& hit : hits) {
    const TextRect r = hit_rect(line, hit);
    spans.push_back({r.x, r.x + r.w});
  }
  std::sort(spans.begin(), spans.end());
  float reached = static_cast<float>(ink.left());
  for (const auto& [from, to] : spans)
    if (from <= reached) reached = std::max(reached, to);
  return reached >= static_cast<float>(ink.right() + 1);
}

TEST_F(RealReading, NoCharacterOfAFoundSpanIsLeftOutsideItsCover) {
  set_reader_terms(*reader, {{"Kerstin Wagner", "LAPTOP-9F3KD2A", "Lena Fischer"}, true, true});
  struct Case {
    std::string text, part;
  };
  const std::vector<Case> cases{
      {"Host: LAPTOP-9F3KD2A", "LAPTOP-9F3KD2A"},
      {"Mail kerstin.wagner@example.com", "kerstin.wagner@example.com"},
      {"Tel. (030) 123-4567", "(030) 123-4567"},
      {"From lena_fischer92@example.org today", "lena_fischer92@example.org"},
      {"Signed: Kerstin Wagner, Berlin", "Kerstin Wagner"},
  };
  for (const int pixel_size : {16, 26, 40}) {
    std::vector<std::pair<std::string, QPoint>> texts;
    for (std::size_t i = 0; i < cases.size(); ++i)
      texts.push_back({cases[i].text, {40, 30 + static_cast<int>(i) * (pixel_size * 2 + 20)}});
    const Drawn drawn = draw(texts, pixel_size);
    auto outcome = read(drawn, clock);
    ASSERT_TRUE(outcome) << outcome.error().full();
    ASSERT_EQ(outcome->lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const QRect ink = ink_of(cases[i].text, cases[i].part, texts[i].second, pixel_size);
      EXPECT_TRUE(covered(outcome->lines[i], outcome->hits[i], ink))
          << cases[i].text << " at " << pixel_size << " px: ink " << ink.left() << ".." << ink.right() << ", "
          << outcome->hits[i].size() << " covers";
    }
  }
}

}  // namespace
}  // namespace veilcaster::engine
