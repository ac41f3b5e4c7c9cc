/*
 * Table-driven checks of three text helpers: trimming Unicode white space, validating UTF-8 and
 * lowercasing ASCII. The ill-formed inputs matter most, since trimming must keep such bytes and
 * validation must reject them.
 */
#include "veilcaster/core/text.hpp"

#include <gtest/gtest.h>

namespace veilcaster::core {
namespace {

TEST(TrimWhiteSpace, CutsUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {"  a b \t\r\n", "a b"},
      {"\u00a0\u2003x\u3000\u2028", "x"},
      {"\u200bx", "\u200bx"},  // zero-width space is no White_Space
      {" \xff ", "\xff"},      // ill-formed bytes stop the cut and stay
      {"\xe3\x80 ", "\xe3\x80"},
      {" \t ", ""},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(trim_white_space(text), expected) << text;
}

TEST(IsValidUtf8, RejectsIllFormedSequences) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("Gesäß 日本語 🙂"));
  // In order: a byte UTF-8 never uses, a lead byte without its continuation, an overlong slash, an
  // encoded surrogate and a three-byte character cut short.
  for (std::string_view bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "a\xe6\x97"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  }
}

TEST(AsciiLowercase, LeavesOtherBytesAlone) { EXPECT_EQ(ascii_lowercase("PT-BR Ä_Z"), "pt-br Ä_z"); }

}  // namespace
}  // namespace veilcaster::core
