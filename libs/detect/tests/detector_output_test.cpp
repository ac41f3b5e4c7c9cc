/*
 * Tests decode_detections on small hand-built model outputs, without a model. The helpers lay
 * candidates out as the model would and decode them with defaults that each test overrides where
 * it matters. The tests cover the choice of class, the mapping into the frame, the sort order, the
 * suppression of overlaps and the accepted output shapes.
 */
#include "veilcaster/detect/detector_output.hpp"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veilcaster::detect {
namespace {

// Scales of 1 and offsets of 0, so candidates can be written directly as fractions of the frame.
constexpr DetectorMapping identity{1, 1, 0, 0};
const std::vector<std::uint8_t> all_labels{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// One candidate as the model writes it: centre, size and one score per class.
struct Candidate {
  float cx, cy, w, h;
  std::vector<float> scores;
};

// Output 0 of shape [1, 4 + C, N], row r of candidate j at r * N + j.
struct Output {
  std::vector<float> values;
  std::vector<std::int64_t> shape;
};
// Needs at least one candidate, and the same number of scores in each, as the first one sets the
// row count. Two candidates with 18 scores give 22 rows and 44 values; the width of the second is
// at 2 * 2 + 1 = 5.
Output model_output(const std::vector<Candidate>& candidates) {
  const std::size_t n = candidates.size();
  const std::size_t rows = 4 + candidates.front().scores.size();
  Output out{std::vector<float>(rows * n), {1, static_cast<std::int64_t>(rows), static_cast<std::int64_t>(n)}};
  for (std::size_t j = 0; j < n; ++j) {
    const auto& c = candidates[j];
    out.values[0 * n + j] = c.cx;
    out.values[1 * n + j] = c.cy;
    out.values[2 * n + j] = c.w;
    out.values[3 * n + j] = c.h;
    for (std::size_t k = 0; k < c.scores.size(); ++k) out.values[(4 + k) * n + j] = c.scores[k];
  }
  return out;
}

// Builds a full score row from the few classes a case is about; the others stay 0.
std::vector<float> scores(std::size_t classes, std::vector<std::pair<std::size_t, float>> set) {
  std::vector<float> s(classes, 0.0f);
  for (auto [k, v] : set) s[k] = v;
  return s;
}

std::vector<DetectionBox> decode(const std::vector<Candidate>& candidates, float min_score = 0.3f,
                                 const std::vector<std::uint8_t>& labels = all_labels,
                                 const DetectorMapping& mapping = identity) {
  const auto out = model_output(candidates);
  auto boxes = decode_detections(out.values, out.shape, min_score, labels, mapping);
  // A failed decode is recorded here and then yields an empty list, so a test that expects no
  // boxes still fails.
  EXPECT_TRUE(boxes) << boxes.error().full();
  return boxes.value_or(std::vector<DetectionBox>{});
}

TEST(DecodeDetections, BestClassAndWhichCandidatesAreKept) {
  struct Case {
    const char* what;
    std::vector<float> scores;
    float min_score;
    std::vector<std::uint8_t> labels;
    std::optional<std::pair<std::uint8_t, float>> kept;  // label and score
  };
  // Cases with 18 scores have just the known labels 0 to 17. Those with 22 add four classes
  // without a label, which take part in the choice of the best class but cannot be reported.
  const std::vector<Case> cases = {
      {"the best class wins", scores(18, {{2, 0.4f}, {7, 0.9f}}), 0.3f, all_labels, {{7, 0.9f}}},
      {"the first of equal maxima wins", scores(18, {{5, 0.6f}, {11, 0.6f}}), 0.3f, all_labels, {{5, 0.6f}}},
      {"a score equal to the minimum is kept", scores(18, {{4, 0.5f}}), 0.5f, all_labels, {{4, 0.5f}}},
      {"a score below the minimum is dropped", scores(18, {{4, 0.49f}}), 0.5f, all_labels, std::nullopt},
      {"a disabled label is dropped", scores(18, {{3, 0.9f}}), 0.3f, {1, 2, 4}, std::nullopt},
      {"no enabled labels keep nothing", scores(18, {{0, 0.9f}}), 0.0f, {}, std::nullopt},
      {"a best class beyond the known ones drops the candidate", scores(22, {{3, 0.8f}, {20, 0.9f}}), 0.3f, all_labels,
       std::nullopt},
      {"a known class still counts in a larger model",
       scores(22, {{3, 0.9f}, {20, 0.8f}}),
       0.3f,
       all_labels,
       {{3, 0.9f}}},
      {"scores of zero or less give class 0 at 0.0", std::vector<float>(18, -1.0f), 0.0f, all_labels, {{0, 0.0f}}},
      {"... which a positive minimum drops", std::vector<float>(18, -1.0f), 0.01f, all_labels, std::nullopt},
      {"... as does a disabled label 0", std::vector<float>(18, 0.0f), 0.0f, {1, 2}, std::nullopt},
      {"a score that is not a number never wins",
       scores(18, {{1, std::nanf("")}, {2, 0.7f}}),
       0.3f,
       all_labels,
       {{2, 0.7f}}},
  };
  for (const auto& c : cases) {
    const auto boxes = decode({{0.5f, 0.5f, 0.2f, 0.2f, c.scores}}, c.min_score, c.labels);
    if (!c.kept) {
      EXPECT_TRUE(boxes.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].label, c.kept->first) << c.what;
    // Compared exactly, since the score should come through unchanged.
    EXPECT_EQ(boxes[0].score, c.kept->second) << c.what;
  }
}

TEST(DecodeDetections, BoxesAreMappedIntoTheFrameAndClamped) {
  const auto s = scores(18, {{1, 0.9f}});
  struct Case {
    const char* what;
    Candidate candidate;
    DetectorMapping mapping;
    DetectionBox expected;
  };
  // Mappings list scale x, scale y, offset x, offset y; expected boxes list score, x, y, w, h,
  // label. In the first case the left edge is 40 - 10 = 30, and 30 * 0.01 + 0.1 = 0.4; the top is
  // 20 - 4 = 16, and 16 * 0.02 + 0.05 = 0.37. In the second, x runs from -0.1 to 0.2 and is cut to
  // 0, which leaves a width of 0.2.
  const std::vector<Case> cases = {
      {"scaled and offset", {40, 20, 20, 8, s}, {0.01f, 0.02f, 0.1f, 0.05f}, {0.9f, 0.4f, 0.37f, 0.2f, 0.16f, 1}},
      {"clipped at the left and bottom edges", {0.05f, 0.9f, 0.3f, 0.4f, s}, identity, {0.9f, 0, 0.7f, 0.2f, 0.3f, 1}},
      {"wholly outside: zero width, still reported",
       {1.5f, 0.5f, 0.2f, 0.2f, s},
       identity,
       {0.9f, 1, 0.4f, 0, 0.2f, 1}},
      {"a coordinate that is not a number ends at 0",
       {std::nanf(""), 0.5f, 0.2f, 0.2f, s},
       identity,
       {0.9f, 0, 0.4f, 0, 0.2f, 1}},
  };
  for (const auto& c : cases) {
    const auto boxes = decode({c.candidate}, 0.3f, all_labels, c.mapping);
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].label, c.expected.label) << c.what;
    // Scaling and clamping round in float, so coordinates get a tolerance.
    EXPECT_NEAR(boxes[0].x, c.expected.x, 1e-6) << c.what;
    EXPECT_NEAR(boxes[0].y, c.expected.y, 1e-6) << c.what;
    EXPECT_NEAR(boxes[0].w, c.expected.w, 1e-6) << c.what;
    EXPECT_NEAR(boxes[0].h, c.expected.h, 1e-6) << c.what;
  }
}

TEST(DecodeDetections, BestFirstWithEqualScoresInModelOrder) {
  // Far apart, so no suppression: the order is the sort's alone.
  const auto boxes = decode({{0.1f, 0.1f, 0.05f, 0.05f, scores(18, {{0, 0.5f}})},
                             {0.3f, 0.1f, 0.05f, 0.05f, scores(18, {{1, 0.9f}})},
                             {0.5f, 0.1f, 0.05f, 0.05f, scores(18, {{2, 0.5f}})},
                             {0.7f, 0.1f, 0.05f, 0.05f, scores(18, {{3, std::numeric_limits<float>::infinity()}})},
                             {0.9f, 0.1f, 0.05f, 0.05f, scores(18, {{4, 0.5f}})}});
  std::vector<std::uint8_t> order;
  for (const auto& box : boxes) order.push_back(box.label);
  // Each label equals its candidate's place in the input. Infinity comes first, then 0.9, and the
  // three scores of 0.5 must keep their order 0, 2, 4, which an unstable sort would not guarantee.
  EXPECT_THAT(order, ::testing::ElementsAre(3, 1, 0, 2, 4));
}

TEST(DecodeDetections, OverlapSuppressionIsPerLabel) {
  // The whole frame and a box of area 0.45 inside it: intersection over union exactly 0.45.
  const Candidate whole{0.5f, 0.5f, 1.0f, 1.0f, scores(18, {{6, 0.9f}})};
  // Spans 0 to 0.5 across and 0 to 0.9 down, so it lies inside the whole frame and the union is
  // the frame's area of 1.
  const Candidate inner{0.25f, 0.45f, 0.5f, 0.9f, scores(18, {{6, 0.8f}})};
  // Slightly lower, with an area of 0.5 * 0.89 = 0.445, which puts the overlap just under the
  // limit.
  const Candidate smaller{0.25f, 0.45f, 0.5f, 0.89f, scores(18, {{6, 0.8f}})};
  const Candidate inner_other_label{0.25f, 0.45f, 0.5f, 0.9f, scores(18, {{7, 0.8f}})};
  // Without area, two of these have an intersection and a union of 0, so their ratio is undefined
  // and must not count as overlap.
  const Candidate point{0.3f, 0.3f, 0.0f, 0.0f, scores(18, {{6, 0.7f}})};

  struct Case {
    const char* what;
    std::vector<Candidate> candidates;
    std::vector<float> kept_scores;
  };
  // The first case puts the weaker box first, which shows that the score decides who survives and
  // not the input order.
  const std::vector<Case> cases = {
      {"exactly 0.45 suppresses the lower score", {inner, whole}, {0.9f}},
      {"just below 0.45 keeps both", {whole, smaller}, {0.9f, 0.8f}},
      {"different labels never suppress", {whole, inner_other_label}, {0.9f, 0.8f}},
      {"a pair of empty boxes never suppresses", {point, point}, {0.7f, 0.7f}},
  };
  for (const auto& c : cases) {
    std::vector<float> kept;
    for (const auto& box : decode(c.candidates)) kept.push_back(box.score);
    EXPECT_EQ(kept, c.kept_scores) << c.what;
  }
}

TEST(DecodeDetections, OnlyThreeDimensionsWithClassRowsAreAccepted) {
  // 64 values fit 4 rows of 16, so the first three shapes agree with the value count and must be
  // refused for their form alone: no class row, too few or too many dimensions. The last one would
  // need 8 * 16 = 128 values.
  const std::vector<float> values(64, 0.0f);
  const std::vector<std::pair<std::vector<std::int64_t>, std::string>> cases = {
      {{1, 4, 16}, "Unerwartete Modell-Ausgabe [1, 4, 16]"},
      {{4, 16}, "Unerwartete Modell-Ausgabe [4, 16]"},
      {{1, 1, 4, 16}, "Unerwartete Modell-Ausgabe [1, 1, 4, 16]"},
      {{1, 8, 16}, "Unerwartete Modell-Ausgabe [1, 8, 16]"},  // more rows than values
  };
  for (const auto& [shape, message] : cases) {
    const auto result = decode_detections(values, shape, 0.3f, all_labels, identity);
    ASSERT_FALSE(result) << message;
    EXPECT_EQ(result.error().full(), message);
  }
  // Zero candidates with proper class rows are a valid output, so the result is an empty list and
  // not an error.
  const std::vector<std::int64_t> no_candidates{1, 22, 0};
  const auto empty = decode_detections({}, no_candidates, 0.3f, all_labels, identity);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace veilcaster::detect
