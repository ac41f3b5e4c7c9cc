/*
 * Covers the path from a chosen language to the text shown: init_language sets the language, and
 * tr, display_name and language_name then answer in it. English and German come from the two
 * arguments of tr, while the other languages look the English text up in a catalogue. Separate
 * tests feed small tables to the catalogue parser and fill placeholders in translated texts.
 */
#include "veilcaster/core/translation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "veilcaster/core/language.hpp"

namespace veilcaster::core {
namespace {

class Translation : public ::testing::Test {
 protected:
  // The language is shared by the whole process, so each test puts English back; otherwise the
  // outcome of later tests would depend on their order.
  void TearDown() override { init_language(Language::English); }
};

TEST_F(Translation, EnglishAndGermanComeFromThePair) {
  init_language(Language::English);
  EXPECT_EQ(tr("Settings", "Einstellungen"), "Settings");
  init_language(Language::German);
  EXPECT_EQ(tr("Settings", "Einstellungen"), "Einstellungen");
  // German needs no catalogue entry, because its text is the second argument.
  EXPECT_EQ(tr("Not in any catalogue", "In keinem Katalog"), "In keinem Katalog");
}

TEST_F(Translation, CatalogueLanguagesLookUpTheEnglishText) {
  init_language(Language::Japanese);
  EXPECT_EQ(tr("Settings", "Einstellungen"), "設定");
  // A missing key falls back to the English text, not the German one.
  EXPECT_EQ(tr("Not in any catalogue", "In keinem Katalog"), "Not in any catalogue");
  EXPECT_EQ(tr("settings", "einstellungen"), "settings");  // keys are exact bytes

  init_language(Language::Spanish);
  EXPECT_EQ(tr("Version {} is available", "Version {} ist verfügbar"), "La versión {} está disponible");
  init_language(Language::ChineseTraditional);
  EXPECT_EQ(tr("Settings", "Einstellungen"), "設定");
  EXPECT_EQ(tr("Cameras", "Kameras"), "攝影機");
  init_language(Language::ChineseSimplified);
  EXPECT_EQ(tr("Cameras", "Kameras"), "摄像头");
}

// True if tr accepts an English text of this type and value category. tr may return a view of that
// argument, so lvalues and literals are accepted but an rvalue std::string must not compile.
template <class En>
concept LooksUp = requires(En&& en) { tr(std::forward<En>(en), "de"); };
static_assert(LooksUp<const char (&)[3]> && LooksUp<std::string&> && LooksUp<const std::string&>);
static_assert(!LooksUp<std::string>, "a temporary English text would dangle");

TEST_F(Translation, ALanguageOutsideTheKnownOnesGetsEnglish) {
  init_language(static_cast<Language>(42));
  EXPECT_EQ(tr("Settings", "Einstellungen"), "Settings");
}

TEST_F(Translation, ConcurrentFirstLookupsAgree) {
  init_language(Language::Hindi);
  // The vector gets its full size before any thread starts, so the references stay valid and each
  // thread writes only its own slot. The views are read after the joins, so the text they point to
  // must outlive the threads that looked it up.
  std::vector<std::string_view> seen(8);
  std::vector<std::thread> threads;
  for (auto& result : seen) {
    threads.emplace_back([&result] { result = tr("Sources", "Quellen"); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto result : seen) EXPECT_EQ(result, "सोर्स");
}

TEST_F(Translation, LabelNames) {
  init_language(Language::German);
  EXPECT_EQ(display_name(Label::ButtocksExposed), "Gesäß");
  EXPECT_EQ(display_name(Label::MaleBreastExposed), "Brust (männlich)");
  EXPECT_EQ(display_name(static_cast<Label>(18)), "Genitalien (bedeckt)");
  init_language(Language::English);
  EXPECT_EQ(display_name(Label::ButtocksExposed), "Buttocks");
  EXPECT_EQ(display_name(Label::ButtocksCovered), "Buttocks (covered)");
  // A value far outside the enumeration still gets a name, the same one that 18 gets in German
  // above.
  EXPECT_EQ(display_name(static_cast<Label>(255)), "Genitals (covered)");
  init_language(Language::French);
  EXPECT_EQ(display_name(Label::FeetCovered), "Pieds (couverts)");
}

TEST_F(Translation, LanguageNames) {
  init_language(Language::German);
  EXPECT_EQ(language_name(Language::Auto), "System");
  init_language(Language::Turkish);
  // Only the automatic choice is translated; a real language keeps its own name whatever the
  // current language is, so users can find theirs.
  EXPECT_EQ(language_name(Language::Auto), "Sistem");
  EXPECT_EQ(language_name(Language::English), "English");
  EXPECT_EQ(language_name(Language::PortugueseBr), "Português (Brasil)");
  EXPECT_EQ(language_name(Language::ChineseTraditional), "繁體中文");
}

TEST(ParseTranslationTable, FollowsTheLineRules) {
  // The first tab splits key from value, and later tabs belong to the value. A carriage return
  // before the line feed is dropped, but other padding stays on both sides. Lines that are blank,
  // start with # or have no tab are skipped; " \t " counts as blank although it holds a tab. For a
  // repeated key the last line wins, so "Open" ends up as "later wins".
  const TranslationTable table = parse_translation_table(
      "# comment\tignored\n"
      "Open\tÖffnen\r\n"
      "\n"
      " \t \r\n"
      "no tab here\n"
      " Padded \t kept as is \n"
      "Two\ttabs\tstay\n"
      "Open\tlater wins\n"
      "\tempty key\n"
      "Last\tno final line feed");
  EXPECT_EQ(table, (TranslationTable{{"Open", "later wins"},
                                     {" Padded ", " kept as is "},
                                     {"Two", "tabs\tstay"},
                                     {"", "empty key"},
                                     {"Last", "no final line feed"}}));
  EXPECT_TRUE(parse_translation_table("").empty());
  EXPECT_TRUE(parse_translation_table("\n\n#a\tb\n").empty());
}

TEST(FillPlaceholders, ReplacesOnlyPairedBraces) {
  struct Case {
    std::string_view text;
    std::string expected;
  };
  // Only an opening brace directly followed by a closing one is a placeholder. In "{{}}" the inner
  // pair is replaced and the outer braces stay, which gives "{1.2}"; there is no brace escaping as
  // in std::format.
  const Case cases[] = {
      {"Version {} is available", "Version 1.2 is available"},
      {"{} sürümü mevcut", "1.2 sürümü mevcut"},
      {"Version {{}} {", "Version {1.2} {"},
      {"Stray } and { and {:#}", "Stray } and { and {:#}"},
      {"{}{}", "1.2{}"},  // one value fills only the first
      {"no placeholder", "no placeholder"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(fill_placeholders(text, {"1.2"}), expected) << text;
  }
  // Values are used from left to right, and surplus ones are ignored.
  EXPECT_EQ(fill_placeholders("{} of {}", {"3", "5", "unused"}), "3 of 5");
}

TEST(FillPlaceholders, ATranslationWithABraceFromATableNeverThrows) {
  // Here the lone braces around the text are copied through, where std::format would throw on
  // them.
  const auto table = parse_translation_table("Update {} – install & restart\t{ Update {} }}\n");
  const auto translated = table.at("Update {} – install & restart");
  std::string filled;
  EXPECT_NO_THROW(filled = fill_placeholders(translated, {"0.2.0"}));
  EXPECT_EQ(filled, "{ Update 0.2.0 }}");
}

}  // namespace
}  // namespace veilcaster::core
