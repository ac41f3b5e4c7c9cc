#include "veilcaster/detect/vocabulary.hpp"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utf8.hpp"

namespace veilcaster::detect {
namespace {

using ::testing::ElementsAre;

TEST(FoldChar, LowerCasesDecomposesAndDropsCombiningMarks) {
  struct Case {
    char32_t input;
    const char* folded;
  };
  const Case cases[] = {
      {U'A', "a"},
      {U'\u00C9', "e"},                   // É
      {U'\u00C5', "a"},                   // Å
      {U'\u00DF', "\u00DF"},              // ß has no single lower-case form and stays
      {U'\u00D8', "\u00F8"},              // Ø is a letter of its own, not O with a mark
      {U'\u00D7', "\u00D7"},              // ×
      {U'I', "i"},                        // the root locale, never a Turkic dotless i
      {U'\u0130', "i"},                   // İ: lower-cases to i + U+0307, whose dot is dropped
      {U'\u0301', "\u0301"},              // a lone combining accent stays itself
      {U'\u1E9E', "\u00DF"},              // capital sharp s
      {U'\uD55C', "\u1112\u1161\u11AB"},  // Hangul syllables decompose into their jamo
      {U'\u3000', "\u3000"},              // ideographic space
      {U'\u20D7', "\u20D7"},              // another combining block, alone
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold_char(c.input), c.folded) << "U+" << std::hex << static_cast<unsigned>(c.input);
  }
}

TEST(Vocabulary, ClassesAreBlankLinesThenSpace) {
  const auto vocabulary = Vocabulary::from_dictionary("E\ne\r\n\u00C9\n\u00E9\nab\n\nx\n");
  EXPECT_THAT(vocabulary.classes, ElementsAre("", "E", "e", "\u00C9", "\u00E9", "ab", "", "x", " "));
  EXPECT_EQ(vocabulary.space_index, 8U);
  EXPECT_THAT(vocabulary.classes_of("e"), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(vocabulary.classes_of(" "), ElementsAre(8));
  EXPECT_TRUE(vocabulary.classes_of("ab").empty());  // more than one character: not in the map
  EXPECT_TRUE(vocabulary.classes_of("").empty());    // neither blank nor empty lines
}

TEST(Vocabulary, LastLineNeedsNoLineFeed) {
  EXPECT_THAT(Vocabulary::from_dictionary("a\nb").classes, ElementsAre("", "a", "b", " "));
  EXPECT_THAT(Vocabulary::from_dictionary("").classes, ElementsAre("", " "));
}

TEST(Vocabulary, EmbeddedDictionaryMatchesTheRecogniser) {
  const auto vocabulary = Vocabulary::from_dictionary(recognizer_dictionary());
  // The recognition model has 6,625 output classes: blank, 6,623 characters, space.
  EXPECT_EQ(vocabulary.class_count(), 6625U);
  EXPECT_EQ(vocabulary.space_index, 6624U);
  EXPECT_EQ(vocabulary.classes[1], "'");
  EXPECT_THAT(vocabulary.classes_of(" "), ElementsAre(6624));

  const auto& e_classes = vocabulary.classes_of("e");
  EXPECT_TRUE(std::is_sorted(e_classes.begin(), e_classes.end()));
  for (const char* e : {"E", "e", "\u00E9"}) {
    const auto index = std::find(vocabulary.classes.begin(), vocabulary.classes.end(), e) - vocabulary.classes.begin();
    ASSERT_LT(static_cast<std::size_t>(index), vocabulary.class_count()) << e;
    EXPECT_NE(std::find(e_classes.begin(), e_classes.end(), index), e_classes.end()) << e;
  }
  for (const auto index : e_classes) {
    const auto c = single_code_point(vocabulary.classes[index]);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(fold_char(*c), "e") << vocabulary.classes[index];
  }
}

}  // namespace
}  // namespace veilcaster::detect
