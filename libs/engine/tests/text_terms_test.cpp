#include <gtest/gtest.h>

#include "text/text_terms.hpp"
#include "veilcaster/engine/system_names.hpp"

namespace veilcaster::engine {
namespace {

using Names = std::vector<std::string>;

TEST(SystemNames, AreTrimmedFreedOfLocalAndKeptOnceRegardlessOfCase) {
  struct Case {
    std::vector<std::optional<std::string>> values;  // COMPUTERNAME, USERNAME, USER
    Names names;
  };
  const Case cases[] = {
      {{"Desk.local.local", "desk", std::nullopt}, {"Desk"}},
      {{std::nullopt, "  jo ", "jonas"}, {"jonas"}},                   // two letters are not a name
      {{"\xff\xfe" "box", "Ärger", "ärger"}, {"Ärger"}},               // not UTF-8: skipped; Unicode case
      {{"Desk .local", std::nullopt, "\u00a0Mara\u3000"}, {"Desk ", "Mara"}},  // the space before stays
      {{"a b.local", ".local", "mac.LOCAL"}, {"mac.LOCAL"}},           // "a b" has two visible letters
  };
  for (const auto& c : cases) EXPECT_EQ(system_names_from(c.values), c.names) << c.names.size();
}

TEST(SystemNames, TheProcessListIsComputedOnceAndCopied) {
  EXPECT_EQ(&system_names(), &system_names());
  EXPECT_EQ(system_names_copy(), system_names());
}

TEST(TextTerms, AreTrimmedAndKeptOnceWithTheirSwitches) {
  core::Settings settings;
  settings.text_terms = {"  Anna ", "anna", "", " \t", "Bob", "BOB"};
  settings.text_system_names = false;
  settings.text_emails = true;
  settings.text_phones = false;
  const TextTerms terms = build_text_terms(settings);
  EXPECT_EQ(terms.terms, (Names{"Anna", "Bob"}));
  EXPECT_TRUE(terms.emails);
  EXPECT_FALSE(terms.phones);
}

TEST(TextTerms, TheSystemNamesFollowTheOwnTerms) {
  core::Settings settings;
  settings.text_terms = {"Zebra"};
  settings.text_system_names = true;
  Names expected{"Zebra"};
  for (const auto& name : system_names())
    if (unicode_lowercase(name) != "zebra") expected.push_back(name);
  EXPECT_EQ(build_text_terms(settings).terms, expected);
}

}  // namespace
}  // namespace veilcaster::engine
