#include "veilcaster/detect/line_decoding.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "text_fixture.hpp"

namespace veilcaster::detect {
namespace {

using testing::certain_line;
using ::testing::ElementsAre;
using testing::line_of;

TEST(GreedyDecode, RepeatsMergeUnlessABlankSeparatesThem) {
  // Classes: 0 blank, 1 a, 2 "xy" (a class of two characters), 3 space.
  const auto vocabulary = Vocabulary::from_dictionary("a\nxy\n");
  const auto chars = greedy_decode(certain_line(4, {0, 1, 1, 0, 1, 3, 2, 2}), vocabulary);
  EXPECT_THAT(chars, ElementsAre(DecodedChar{U'a', 1}, DecodedChar{U'a', 4}, DecodedChar{U' ', 5}, DecodedChar{U'x', 6},
                                 DecodedChar{U'y', 6}));
}

TEST(GreedyDecode, FirstMaximumWins) {
  const auto vocabulary = Vocabulary::from_dictionary("a\nb\n");
  const auto tie = line_of(4, {{{1, 0.5F}, {2, 0.5F}}, {{0, 0.4F}, {2, 0.4F}}});
  EXPECT_THAT(greedy_decode(tie, vocabulary), ElementsAre(DecodedChar{U'a', 0}));
}

TEST(IsWholeWord, LooksAtLettersAndDigitsWithinFourFrames) {
  struct Case {
    std::vector<DecodedChar> chars;
    std::size_t start, end;
    bool whole;
  };
  const Case cases[] = {
      {{{U'x', 4}}, 5, 7, true},                  // right next to the span: not looked at
      {{{U'x', 3}}, 5, 7, false},                 // a letter two frames before
      {{{U'7', 2}}, 5, 7, false},                 // a digit three frames before
      {{{U'x', 1}}, 5, 7, true},                  // four frames away
      {{{U'.', 3}}, 5, 7, true},                  // punctuation does not join words
      {{{U'x', 1}, {U'.', 3}}, 5, 7, true},       // only the last character before counts
      {{{U'x', 9}}, 5, 7, false},                 // a letter two frames after
      {{{U'x', 11}}, 5, 7, true},
      {{{U'\u00E9', 9}}, 5, 7, false},            // letters in the Unicode sense
      {{{U'\u2163', 9}}, 5, 7, false},            // a numeral letter (Nl)
      {{{U'q', 0}}, 1, 1, true},                  // start 1: nothing lies two frames before
      {{{U'q', 0}}, 0, 0, true},
      {{{U'q', 0}}, 2, 2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_whole_word(c.chars, c.start, c.end), c.whole)
        << "first char frame " << c.chars.front().frame << ", span " << c.start << ".." << c.end;
  }
}

}  // namespace
}  // namespace veilcaster::detect
