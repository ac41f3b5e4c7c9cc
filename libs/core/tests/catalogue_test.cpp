// The embedded catalogues themselves: every language must hold exactly the English texts the
// program looks up, in the same order, with translations that keep their placeholders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_keys.hpp"
#include "language/catalogues.hpp"
#include "veilcaster/core/language.hpp"
#include "veilcaster/core/text.hpp"
#include "veilcaster/core/translation.hpp"

namespace veilcaster::core {
namespace {

// Counts matches that do not overlap. The part must not be empty, as the search would then never
// move on.
std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // A final line feed adds no empty line: "a\nb\n" gives "a" and "b". A last line without one is
    // still kept.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

class Catalogue : public ::testing::TestWithParam<Language> {
 protected:
  // The chosen language outlives a test, so it is put back to English for whatever runs next in
  // this process.
  void TearDown() override { init_language(Language::English); }
};

// A catalogue is one heading line, then one line per key: the English text, a tab and the
// translation. Conditions that later steps rely on are asserted and end the test; the others are
// only expected, so one run reports every bad entry.
TEST_P(Catalogue, HoldsEveryEnglishTextInOrderWithCleanTranslations) {
  const std::string_view text = catalogue_text(GetParam());
  ASSERT_TRUE(is_valid_utf8(text));
  ASSERT_TRUE(text.ends_with('\n'));
  // lines_of cuts at line feeds only, so a carriage return would stay at the end of a translation.
  ASSERT_EQ(text.find('\r'), std::string_view::npos);

  const auto lines = lines_of(text);
  // The extra line is the heading. The loop below reads lines[i + 1] without a check, so a wrong
  // count must stop here.
  ASSERT_EQ(lines.size(), testing::catalogue_keys.size() + 1);
  EXPECT_TRUE(lines[0].starts_with("# Veilcaster"));
  EXPECT_NE(lines[0].find(language_code(GetParam())), std::string_view::npos) << lines[0];

  for (std::size_t i = 0; i < testing::catalogue_keys.size(); ++i) {
    const auto line = lines[i + 1];
    const auto tab = line.find('\t');
    // Without a tab, tab + 1 would wrap round to 0 and the whole line would pass as the
    // translation.
    ASSERT_NE(tab, std::string_view::npos) << line;
    const auto english = line.substr(0, tab);
    const auto translation = line.substr(tab + 1);
    EXPECT_EQ(english, testing::catalogue_keys[i]) << "entry " << i + 1;
    EXPECT_FALSE(translation.empty()) << english;
    EXPECT_EQ(translation.find('\t'), std::string_view::npos) << english;
    EXPECT_EQ(trim_white_space(english), english);
    EXPECT_EQ(trim_white_space(translation), translation) << english;
    // Only the number of placeholders is compared. With the two checks below, "{0}" fails as well,
    // since it has a brace but no "{}".
    EXPECT_EQ(count_of(translation, "{}"), count_of(english, "{}")) << english;
    // A brace that is not part of "{}" would be a typo in a placeholder.
    EXPECT_EQ(count_of(translation, "{"), count_of(translation, "{}")) << english;
    EXPECT_EQ(count_of(translation, "}"), count_of(translation, "{}")) << english;
  }
  EXPECT_EQ(parse_translation_table(text).size(), testing::catalogue_keys.size());  // no key twice
}

// A hit views the embedded catalogue itself; a miss hands back the English argument.
bool from_catalogue(std::string_view result, std::string_view catalogue) {
  // Compares addresses, not wording, so a translation that happens to equal the English text still
  // counts as found.
  return result.data() >= catalogue.data() && result.data() + result.size() <= catalogue.data() + catalogue.size();
}

TEST_P(Catalogue, TranslatesTheTextsTheProgramLooksUp) {
  const std::string_view catalogue = catalogue_text(GetParam());
  init_language(GetParam());
  // Labels are taken as the values from 0 to label_count - 1, so a new label without a translation
  // fails here.
  for (std::uint8_t value = 0; value < label_count; ++value) {
    EXPECT_TRUE(from_catalogue(display_name(static_cast<Label>(value)), catalogue)) << "label " << int{value};
  }
  EXPECT_TRUE(from_catalogue(language_name(Language::Auto), catalogue));
  // Shows that from_catalogue can also say no; otherwise the checks above would prove little.
  EXPECT_FALSE(from_catalogue(tr("Not in any catalogue", "In keinem Katalog"), catalogue));
}

// A new catalogue must be added to this list to be tested. English is absent because it is the
// key, not a translation.
INSTANTIATE_TEST_SUITE_P(AllLanguages, Catalogue,
                         ::testing::Values(Language::Spanish, Language::French, Language::PortugueseBr,
                                           Language::Turkish, Language::Arabic, Language::Hindi, Language::Japanese,
                                           Language::ChineseSimplified, Language::ChineseTraditional),
                         [](const auto& info) {
                           // GoogleTest allows no hyphen in a parameter's name, so a code of the
                           // form "xx-YY" becomes "xx_YY".
                           std::string code(language_code(info.param));
                           for (char& c : code) {
                             if (c == '-') c = '_';
                           }
                           return code;
                         });

}  // namespace
}  // namespace veilcaster::core
