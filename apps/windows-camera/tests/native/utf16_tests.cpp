#include <gtest/gtest.h>

#include "utf16.hpp"

namespace veilcaster::camera {
namespace {

TEST(ReplaceUnpairedSurrogates, KeepsPairsAndReplacesLoneHalves) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"C:\\cam.dll", u"C:\\cam.dll"},   {u"a\xD83D\xDE00z", u"a\xD83D\xDE00z"},  // a pair stays
      {u"a\xD83Dz", u"a\xFFFDz"},              // high half alone
      {u"a\xDE00z", u"a\xFFFDz"},              // low half alone
      {u"\xDE00\xD83D", u"\xFFFD\xFFFD"},      // halves in the wrong order
      {u"end\xD83D", u"end\xFFFD"},            // high half at the end
  };
  for (const Case& c : cases) EXPECT_EQ(replace_unpaired_surrogates(c.in), c.out);
}

}  // namespace
}  // namespace veilcaster::camera
