/*
 * Checks that an environment variable is read as text only if it is set and holds well-formed
 * UTF-8, and that it otherwise counts as none.
 */
#include <gtest/gtest.h>

#include "env/unicode_env.hpp"

namespace veilcaster {
namespace {

TEST(UnicodeEnv, OnlyWellFormedUtf8IsText) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // The German word is split into two literals because a hex escape takes every hex digit that
  // follows, so the "e" would become part of \x9F.
  const Case cases[] = {
      {"", true},
      {"info,veilcaster=debug", true},
      {"Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x96\x8F \xF0\x9F\x98\x80",
       true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xFF", false},
  };
  // PrintToString escapes the bytes, which keeps a failure message readable for malformed text.
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(UnicodeEnv, InvalidOrMissingVariableIsNone) {
  ::setenv("VEILCASTER_TEST_VARIABLE", "1600x1000", 1);
  EXPECT_EQ(unicode_env("VEILCASTER_TEST_VARIABLE"), "1600x1000");
  ::setenv("VEILCASTER_TEST_VARIABLE", "\xFF", 1);
  EXPECT_EQ(unicode_env("VEILCASTER_TEST_VARIABLE"), std::nullopt);
  ::unsetenv("VEILCASTER_TEST_VARIABLE");
  EXPECT_EQ(unicode_env("VEILCASTER_TEST_VARIABLE"), std::nullopt);
}

}  // namespace
}  // namespace veilcaster
