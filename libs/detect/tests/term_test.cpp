#include "veilcaster/detect/term.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "text_fixture.hpp"

namespace veilcaster::detect {
namespace {

using testing::certain_line;
using ::testing::ElementsAre;
using testing::line_of;

// Classes: 0 blank, 1 a, 2 b, 3 n, 4 o, 5 O, 6 0, 7 ó, 8 Ö, 9 ø, 10 Ø, 11 l, 12 1, 13 e, 14 space.
constexpr ClassIndex blank = 0, a = 1, b = 2, n = 3, o = 4, e = 13, space = 14;
constexpr std::size_t class_count = 15;

const Vocabulary& vocabulary() {
  static const Vocabulary v = Vocabulary::from_dictionary(
      "a\nb\nn\no\nO\n0\n\u00F3\n\u00D6\n\u00F8\n\u00D8\nl\n1\ne\n");
  return v;
}

TEST(Lookalikes, AddTheClassesOfConfusableCharacters) {
  // '0' is read as anything that folds to "o", and as the slashed o.
  EXPECT_THAT(lookalikes(vocabulary(), U'0'), ElementsAre(4, 5, 6, 7, 8, 9, 10));
  // 'O' folds to "o": its row adds '0' but not the slashed o.
  EXPECT_THAT(lookalikes(vocabulary(), U'O'), ElementsAre(4, 5, 6, 7, 8));
  EXPECT_THAT(lookalikes(vocabulary(), U'L'), ElementsAre(11, 12));  // l, 1 (i, |, ! are unknown)
  EXPECT_THAT(lookalikes(vocabulary(), U'\u00C9'), ElementsAre(13));
  EXPECT_TRUE(lookalikes(vocabulary(), U'x').empty());
}

TEST(TermCompile, NeedsThreeCharactersAndFewUnknowns) {
  EXPECT_FALSE(Term::compile("ab", vocabulary()));
  EXPECT_FALSE(Term::compile("a\u3000b", vocabulary()));

  const auto spaced = Term::compile(" a b\tn ", vocabulary());
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->text, " a b\tn ");
  EXPECT_THAT(spaced->sets, ElementsAre(ElementsAre(a), ElementsAre(b), ElementsAre(n)));

  const auto one_unknown = Term::compile("banox", vocabulary());  // 1 of 5 unknown
  ASSERT_TRUE(one_unknown);
  EXPECT_TRUE(one_unknown->sets[4].empty());
  EXPECT_FALSE(Term::compile("banxy", vocabulary()));  // 2 of 5 unknown
}

TEST(TermScore, PerfectReadingScoresZeroFromItsFirstCharacter) {
  const auto term = *Term::compile("ban", vocabulary());
  // A confident 'e' before the term: the alignment starts where 'b' is read.
  const auto line = certain_line(class_count, {e, b, a, n, blank});
  const auto match = term.score(line, class_count, space);
  ASSERT_TRUE(match);
  EXPECT_FLOAT_EQ(match->score, 0.0F);
  EXPECT_EQ(match->start_frame, 1U);
  EXPECT_EQ(match->end_frame, 3U);
}

TEST(TermScore, ScoreIsTheMeanLogProbabilityPerCharacter) {
  const auto term = *Term::compile("ban", vocabulary());
  // 'a' is read with 0.25 only; space counts as a gap just like the blank.
  const auto line = line_of(class_count, {{{space, 1.0F}}, {{b, 1.0F}}, {{a, 0.25F}, {o, 0.75F}}, {{n, 1.0F}}});
  const auto match = term.score(line, class_count, space);
  ASSERT_TRUE(match);
  EXPECT_NEAR(match->score, std::log(0.25F) / 3.0F, 1e-5);
  EXPECT_EQ(match->end_frame, 3U);
}

TEST(TermScore, LookalikesMatchAndUnreadCharactersAreBoundedBelow) {
  const auto term = *Term::compile("b0b", vocabulary());
  // "bob": 'o' is a lookalike of '0', so the reading is perfect. The gap between the two b
  // is skipped freely because their class lists differ from the middle character's.
  const auto perfect = term.score(certain_line(class_count, {b, o, b}), class_count, space);
  ASSERT_TRUE(perfect);
  EXPECT_FLOAT_EQ(perfect->score, 0.0F);
  // "bnb": the middle character is never read; its score is clamped at -9.2.
  const auto misread = term.score(certain_line(class_count, {b, n, b}), class_count, space);
  ASSERT_TRUE(misread);
  EXPECT_NEAR(misread->score, -9.2F / 3.0F, 1e-5);
}

TEST(TermScore, EqualNeighboursNeedAGapBetweenThem) {
  const auto term = *Term::compile("ann", vocabulary());
  // One long 'n' reading is a single character and must not count as both.
  const auto merged = term.score(certain_line(class_count, {a, n, n, e}), class_count, space);
  ASSERT_TRUE(merged);
  EXPECT_LT(merged->score, -3.0F);
  const auto separated = term.score(certain_line(class_count, {a, n, blank, n, e}), class_count, space);
  ASSERT_TRUE(separated);
  EXPECT_FLOAT_EQ(separated->score, 0.0F);
  EXPECT_EQ(separated->end_frame, 3U);
}

TEST(TermScore, NoResultWithoutATimeStepOrAValidSpaceClass) {
  const auto term = *Term::compile("ban", vocabulary());
  const std::vector<float> short_line(class_count - 1, 0.0F);
  EXPECT_FALSE(term.score(short_line, class_count, space));
  EXPECT_FALSE(Term{}.score(certain_line(class_count, {a}), class_count, space));
  EXPECT_FALSE(term.score(certain_line(class_count, {a}), class_count, class_count));
}

}  // namespace
}  // namespace veilcaster::detect
