/*
 * Checks parse_version against a table of texts and the triple, or nullopt, that each must give,
 * then that parsed triples order by major, then minor, then patch.
 */
#include <gtest/gtest.h>

#include "veilcaster/updater/version_triple.hpp"

namespace veilcaster::updater {
namespace {

struct Case {
  const char* text;
  std::optional<VersionTriple> expected;
};

TEST(ParseVersion, ReadsTheReleaseTexts) {
  // The first part decides whether a text parses at all: "1a.2" gives nullopt, while a later part
  // that is no number counts as 0, so "0.1.x" is 0.1.0. 18446744073709551615 is 2^64 - 1, the
  // largest 64-bit value; one more is refused, not wrapped.
  const Case cases[] = {
      {"0.1.14", VersionTriple{0, 1, 14}},
      {"v0.1.14", VersionTriple{0, 1, 14}},
      {"vv0.1.14", VersionTriple{0, 1, 14}},
      {"0.1.14-rc1", VersionTriple{0, 1, 14}},
      {"0.1.14+build7", VersionTriple{0, 1, 14}},
      {" \t0.1.14\u3000", VersionTriple{0, 1, 14}},  // Unicode white space at both ends
      {"v0.2", VersionTriple{0, 2, 0}},
      {"0.1.x", VersionTriple{0, 1, 0}},
      {"1", VersionTriple{1, 0, 0}},
      {"1..7", VersionTriple{1, 0, 7}},
      {"1.2.3.4", VersionTriple{1, 2, 3}},
      {"18446744073709551615", VersionTriple{18446744073709551615u, 0, 0}},
      {"V1.0", std::nullopt},
      {"", std::nullopt},
      {".5", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"+1.0", std::nullopt},
      {"x1", std::nullopt},
      {"1a.2", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseVersion, ComparesFromMajorToPatch) {
  EXPECT_LT(*parse_version("0.1.14"), *parse_version("0.2"));
  EXPECT_LT(*parse_version("0.9.99"), *parse_version("1"));
  EXPECT_GT(*parse_version("0.1.14"), *parse_version("0.1.x"));
  EXPECT_EQ(*parse_version("v0.1.14"), *parse_version("0.1.14-rc1"));
}

}  // namespace
}  // namespace veilcaster::updater
