#include "veilcaster/detect/personal_data.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "text_fixture.hpp"

namespace veilcaster::detect {
namespace {

using testing::decoded;
using ::testing::ElementsAreArray;

constexpr auto email = PersonalDataSpan::email;
constexpr auto phone = PersonalDataSpan::phone;

TEST(FindPersonalData, EmailAndPhoneSpans) {
  struct Case {
    const char* text;
    std::vector<PersonalDataSpan> spans;
  };
  const Case cases[] = {
      {"anna.schmidt@example.com", {{0, email, 23}}},
      {"Mail an anna@example.com.", {{8, email, 23}}},  // the sentence's full stop is not part of it
      {"x a+b_c%d-e@mail.example-host.de y", {{2, email, 31}}},
      {"anna@m\u00FCller.\u00E9t\u00E9", {{0, email, 14}}},  // letters in the Unicode sense
      {"a@b.c", {}},        // one letter after the last dot
      {"a@b.c1", {}},       // a digit after the last dot
      {"a@b.1de", {}},
      {"@example.com", {}},  // nothing before the at sign
      {"a@.de", {}},         // the domain begins with its dot
      {"a@example", {}},     // no dot
      {"a@b@example.com", {{2, email, 14}}},
      // Spaces the recogniser reads into an address: one at the at sign, two in the domain.
      {"lena_fischer92 @example.org", {{0, email, 26}}},
      {"Inbox - jonas.weber@ example.net - Mail", {{8, email, 31}}},
      {"Inbox - jonas.weber@ ex ample .net - M ail", {{8, email, 33}}},
      {"Mail an anna@example.org is mine", {{8, email, 23}}},  // cut back to the valid domain
      {"anna  @example.org", {}},                              // two spaces: nothing before the at sign
      {"a@b c d e.de", {}},                                    // a third space ends the domain
      {"+49 170 1234 567", {{0, phone, 15}}},  // plus and 12 digits in groups
      {"0123456789", {{0, phone, 9}}},
      {"123-4567", {{0, phone, 7}}},
      {"Call 0171 2345678", {{5, phone, 16}}},
      {"1234567", {}},                          // no 0, no plus, no separator
      {"12345678901234567", {}},                // 17 digits, and no part of them either
      {"0123456", {{0, phone, 6}}},             // 7 digits is enough
      {"0123 45", {}},                          // 6 digits is not
      {"012345678901234", {{0, phone, 14}}},    // 15 digits
      {"(012) 3456789", {{1, phone, 12}}},      // starts at the first digit
      {"123 456 7-", {{0, phone, 8}}},          // ends at the last digit
      {"+ 1234567", {}},                        // the plus must touch a digit
      {"0171 2345678x 0301234567", {{0, phone, 11}, {14, phone, 23}}},
      {"0171234567@example.com", {{0, email, 21}, {0, phone, 9}}},  // e-mails come first
  };
  for (const auto& c : cases) {
    EXPECT_THAT(find_personal_data(decoded(c.text), true, true), ElementsAreArray(c.spans)) << c.text;
  }
}

TEST(FindPersonalData, SwitchesChooseTheKinds) {
  const auto chars = decoded("0171234567@example.com");
  EXPECT_THAT(find_personal_data(chars, false, true), ElementsAreArray({PersonalDataSpan{0, phone, 9}}));
  EXPECT_THAT(find_personal_data(chars, true, false), ElementsAreArray({PersonalDataSpan{0, email, 21}}));
  EXPECT_TRUE(find_personal_data(chars, false, false).empty());
}

}  // namespace
}  // namespace veilcaster::detect
