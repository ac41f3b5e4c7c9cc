#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "scoped_env.hpp"
#include "text/system_name_values.hpp"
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
      {{"\xff\xfe"
        "box",
        "Ärger", "ärger"},
       {"Ärger"}},               // not UTF-8: skipped; Unicode case
      {{"Desk .local", std::nullopt, "\u00a0Mara\u3000"}, {"Desk ", "Mara"}},  // the space before stays
      {{"a b.local", ".local", "mac.LOCAL"}, {"mac.LOCAL"}},           // "a b" has two visible letters
  };
  for (const auto& c : cases) EXPECT_EQ(system_names_from(c.values), c.names) << c.names.size();
}

TEST(SystemNames, TheProcessListIsComputedOnceAndCopied) {
  EXPECT_EQ(&system_names(), &system_names());
  EXPECT_EQ(system_names_copy(), system_names());
}

TEST(SystemNames, TheFullNameIsTheCommentFieldUpToItsFirstComma) {
  EXPECT_EQ(account_full_name("Lena Fischer,Room 4,,"), "Lena Fischer");
  EXPECT_EQ(account_full_name("Lena Fischer"), "Lena Fischer");
  EXPECT_EQ(account_full_name(",,,"), "");
}

// The host name the kernel reports, under a host name of our own: the test runs itself again
// in a new UTS namespace, where the child sets the name and checks what the program finds.
constexpr const char* kChildHostName = "VEILCASTER_TEST_HOST_NAME";
constexpr int kChildFoundIt = 42;

TEST(SystemNames, AreReadFromTheSystem) {
  if (const char* wanted = std::getenv(kChildHostName)) {
    if (::sethostname(wanted, std::char_traits<char>::length(wanted)) != 0) std::_Exit(3);
    const auto& names = system_names();
    // The host name comes first, freed of ".local"; the account's login name follows.
    if (names.empty() || names.front() != "LAPTOP-9F3KD2A") std::_Exit(4);
    const passwd* account = ::getpwuid(::getuid());
    if (account && std::string_view(account->pw_name).size() >= 3 &&
        std::find(names.begin(), names.end(), account->pw_name) == names.end())
      std::_Exit(5);
    std::_Exit(kChildFoundIt);
  }
  if (std::system("unshare --uts --map-root-user true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no new UTS namespace can be made here";
  const detect::testing::ScopedEnv host(kChildHostName, "LAPTOP-9F3KD2A.local");
  const detect::testing::ScopedEnv no_variables("COMPUTERNAME", std::nullopt);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const int status = std::system(
      ("unshare --uts --map-root-user '" + self + "' --gtest_filter=SystemNames.AreReadFromTheSystem >/dev/null 2>&1")
          .c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kChildFoundIt);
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
