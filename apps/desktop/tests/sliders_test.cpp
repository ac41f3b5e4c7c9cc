/*
 * Checks the arithmetic behind the sliders in both directions, from a pointer position over the
 * track to a stored setting and back to a knob position, and then the rules for accepting a typed
 * term. Plain values go in and come out, so no window is needed. The same ranges govern both
 * directions: what one writes, the other must be able to read back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "view/sliders.hpp"
#include "view/watched_terms.hpp"

namespace veilcaster::view {
namespace {

struct SliderCase {
  SliderKind kind;
  float position;
  float expected;  // the setting, milliseconds as a float for Hold and Delay
};

// Reads back the one field a slider kind writes, as a float, so a single table can cover fields of
// different types.
float setting_of(const core::Settings& settings, SliderKind kind) {
  switch (kind) {
    case SliderKind::Threshold: return settings.threshold;
    case SliderKind::Strength: return settings.strength;
    case SliderKind::Hold: return static_cast<float>(settings.hold_ms);
    case SliderKind::Padding: return settings.censor_area;
    case SliderKind::Delay: return static_cast<float>(settings.stream_delay_ms);
  }
  // Reached only for a number outside the enum; no row expects a negative setting, so it would
  // fail the comparison.
  return -1.0f;
}

TEST(SliderMapping, PositionsBecomeSettingsWithTheirRoundingAndEnds) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Linear sliders interpolate between their ends: Hold at 0.25 is 100 + 0.25 × 1900 = 575. Delay
  // instead picks the nearest of its steps, which are 1/13 apart: 0.038 × 13 = 0.494 stays at step
  // 0, 0.039 × 13 = 0.507 goes to step 1. Positions outside 0 to 1 are clamped first, and NaN
  // counts as the lower end.
  const SliderCase cases[] = {
      {SliderKind::Threshold, 0.0f, 0.15f}, {SliderKind::Threshold, 1.0f, 0.85f},
      {SliderKind::Threshold, 0.5f, 0.5f},  {SliderKind::Threshold, -3.0f, 0.15f},
      {SliderKind::Strength, 0.25f, 0.25f}, {SliderKind::Strength, 1.7f, 1.0f},
      {SliderKind::Hold, 0.0f, 100},        {SliderKind::Hold, 1.0f, 2000},
      {SliderKind::Hold, 0.5f, 1050},        // 1050 exactly
      {SliderKind::Hold, 0.25f, 575},       {SliderKind::Hold, 0.0005f, 101},  // 100.95
      {SliderKind::Hold, 0.0002f, 100},      // 100.38
      {SliderKind::Hold, -1.0f, 100},        // never a negative into an unsigned field
      {SliderKind::Hold, kNaN, 100},        {SliderKind::Padding, 0.5f, 2.5f},
      {SliderKind::Padding, 1.0f, 5.0f},    {SliderKind::Padding, 2.0f, 5.0f},
      {SliderKind::Delay, 0.0f, 0},         {SliderKind::Delay, 0.038f, 0},  // just below 0.5/13
      {SliderKind::Delay, 0.039f, 1000},    {SliderKind::Delay, 0.115f, 1000},
      {SliderKind::Delay, 0.116f, 2000},    {SliderKind::Delay, 0.5f, 20000},
      {SliderKind::Delay, 1.0f, 120000},    {SliderKind::Delay, 5.0f, 120000},
      {SliderKind::Delay, -0.2f, 0},        {SliderKind::Delay, kNaN, 0},
  };
  for (const auto& c : cases) {
    core::Settings settings;
    apply_slider(settings, c.kind, c.position);
    EXPECT_FLOAT_EQ(setting_of(settings, c.kind), c.expected)
        << "kind " << static_cast<int>(c.kind) << " at " << c.position;
  }
}

TEST(SliderMapping, EveryDelayStepIsReachedAndReadBackAtItsOwnPosition) {
  for (std::size_t step = 0; step < kDelaySteps.size(); ++step) {
    core::Settings settings;
    // Steps are evenly spaced on the track although their durations are not, so step n sits at
    // n/13 and step 13 at the right end.
    const float position = static_cast<float>(step) / 13.0f;
    apply_slider(settings, SliderKind::Delay, position);
    // The table holds seconds, the setting milliseconds.
    EXPECT_EQ(settings.stream_delay_ms, kDelaySteps[step] * 1000) << "step " << step;
    EXPECT_FLOAT_EQ(slider_position(settings, SliderKind::Delay), position) << "step " << step;
  }
}

TEST(SliderMapping, StoredValuesGiveKnobPositionsInsideTheTrack) {
  struct Case {
    SliderKind kind;
    void (*set)(core::Settings&);
    float expected;
  };
  // A stored delay is first cut to whole seconds: 999 ms counts as 0 and 90999 as 90, which is why
  // the knob jumps to the end only at 91000. The last value fits an unsigned 32-bit field but not
  // a signed one, where it would turn negative and land at the wrong end.
  const Case cases[] = {
      {SliderKind::Threshold, [](core::Settings& s) { s.threshold = 0.1f; }, 0.0f},  // below the range
      {SliderKind::Threshold, [](core::Settings& s) { s.threshold = 0.3f; }, 0.15f / 0.7f},
      {SliderKind::Strength, [](core::Settings& s) { s.strength = 0.8f; }, 0.8f},
      {SliderKind::Hold, [](core::Settings& s) { s.hold_ms = 50; }, 0.0f},  // no unsigned wrap
      {SliderKind::Hold, [](core::Settings& s) { s.hold_ms = 1050; }, 0.5f},
      {SliderKind::Padding, [](core::Settings& s) { s.censor_area = 6.0f; }, 1.0f},
      {SliderKind::Delay, [](core::Settings& s) { s.stream_delay_ms = 999; }, 0.0f},
      {SliderKind::Delay, [](core::Settings& s) { s.stream_delay_ms = 4000; }, 4.0f / 13},
      {SliderKind::Delay, [](core::Settings& s) { s.stream_delay_ms = 5000; }, 4.0f / 13},
      {SliderKind::Delay, [](core::Settings& s) { s.stream_delay_ms = 6000; }, 5.0f / 13},
      {SliderKind::Delay, [](core::Settings& s) { s.stream_delay_ms = 90999; }, 12.0f / 13},
      {SliderKind::Delay, [](core::Settings& s) { s.stream_delay_ms = 91000; }, 1.0f},
      {SliderKind::Delay, [](core::Settings& s) { s.stream_delay_ms = 4'000'000'000u; }, 1.0f},
  };
  for (const auto& c : cases) {
    core::Settings settings;
    c.set(settings);
    EXPECT_FLOAT_EQ(slider_position(settings, c.kind), c.expected) << "kind " << static_cast<int>(c.kind);
  }
}

TEST(SliderMapping, TrackPositionClampsAndSurvivesAZeroWidthTrack) {
  // (150 - 100) / 200 = 0.25; the next two pointers lie left and right of the track and are
  // clamped.
  EXPECT_FLOAT_EQ(track_position(150, 100, 200), 0.25f);
  EXPECT_FLOAT_EQ(track_position(50, 100, 200), 0.0f);
  EXPECT_FLOAT_EQ(track_position(400, 100, 200), 1.0f);
  EXPECT_FLOAT_EQ(track_position(100.5f, 100, 0), 0.5f);  // width counts as one pixel
}

struct TermCase {
  const char* typed;
  std::vector<std::string> terms;
  TermSubmission::Kind kind;
  const char* stored;    // the accepted term
  const char* left;      // what the input holds afterwards
};

TEST(WatchedTerms, SubmissionsAreTrimmedCheckedForLengthAndDuplicates) {
  using K = TermSubmission::Kind;
  // The length rule counts characters that are not white space and needs three: "a b" has two, "a
  // b c" has three. A refused input stays as typed so it can be corrected, while an accepted or
  // duplicate one is cleared. Duplicates are whole terms compared in lower case, so "annab" does
  // not block "Anna", and the accepted term keeps its typed capitals.
  const TermCase cases[] = {
      {"", {}, K::Refused, "", ""},
      {" \t\u3000", {}, K::Refused, "", " \t\u3000"},
      {"  ab  ", {}, K::Refused, "", "  ab  "},  // two characters after trimming
      {"a b", {}, K::Refused, "", "a b"},        // two that are not white space
      {"a\u00a0b", {}, K::Refused, "", "a\u00a0b"},
      {"a b c", {}, K::Accepted, "a b c", ""},   // inner spaces kept
      {"\u3000\u00a0Anna Lee\u2029", {}, K::Accepted, "Anna Lee", ""},
      {"Anna", {"anna"}, K::Duplicate, "", ""},
      {"ΣΑΣ", {"x", "σας"}, K::Duplicate, "", ""},  // word-final sigma
      {"STRASSE", {"straße"}, K::Accepted, "STRASSE", ""},  // lower-casing, not case folding
      {"Anna", {"annab"}, K::Accepted, "Anna", ""},
  };
  for (const auto& c : cases) {
    // A fresh copy, because the call edits its input in place and the table row is still needed
    // for the messages.
    std::string input = c.typed;
    const auto submission = submit_term(input, c.terms);
    EXPECT_EQ(submission.kind, c.kind) << c.typed;
    EXPECT_EQ(submission.term, c.stored) << c.typed;
    EXPECT_EQ(input, c.left) << c.typed;
  }
}

}  // namespace
}  // namespace veilcaster::view
