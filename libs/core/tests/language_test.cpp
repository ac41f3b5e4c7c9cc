/*
 * Checks how a language code is parsed and how init_language picks the language that
 * current_language() returns. With Language::Auto the VEILCASTER_LANG variable is tried first,
 * then the language file in the given folder, then the system's locale variables, and English is
 * the last resort. A concrete setting skips that search. The fixture clears the five variables and
 * makes a folder per test, so the machine's own locale does not decide a result.
 */
#include "veilcaster/core/language.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace veilcaster::core {
namespace {

struct CodeCase {
  std::string_view code;
  std::optional<Language> expected;
};

TEST(ParseLanguageCode, NormalisesAndMapsThePrimarySubtag) {
  const CodeCase cases[] = {
      {" DE ", Language::German},
      {"\u00a0de\u3000\n", Language::German},  // Unicode white space, not only ASCII
      {"pt_BR", Language::PortugueseBr},
      {"pt-PT", Language::PortugueseBr},
      {"zh_TW", Language::ChineseTraditional},
      {"zh-Hant", Language::ChineseTraditional},
      {"zh-HK", Language::ChineseTraditional},
      {"zh_MO.UTF-8", Language::ChineseTraditional},
      {"zh-SG", Language::ChineseSimplified},
      {"zh", Language::ChineseSimplified},
      {"zh_CN.UTF-8", Language::ChineseSimplified},
      {"en_US.UTF-8", Language::English},
      {"fr@euro", Language::French},
      {"es", Language::Spanish},
      {"TR", Language::Turkish},
      {"ar_EG", Language::Arabic},
      {"hi_IN", Language::Hindi},
      {"ja-JP", Language::Japanese},
      {"english", std::nullopt},
      {"e", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"nl", std::nullopt},
      {"-de", std::nullopt},
      {"d\xff", std::nullopt},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(parse_language_code(code), expected) << "code '" << code << "'";
  }
}

// Sets or clears environment variables for one test and puts the old values back.
class ScopedEnvironment {
 public:
  void set(const std::string& name, const std::optional<std::string>& value) {
    // Only the first set() of a name records the old value; a later one would save the test's own
    // value and restore that.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      // An empty optional records that the variable was not set, so the destructor unsets it
      // instead of leaving an empty string.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class InitLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test runs side by side out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("veilcaster-language-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    for (const char* name : {"VEILCASTER_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) env_.set(name, {});
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    // The current language outlives the test, so it goes back to a fixed value; env_ puts the
    // variables back later, when the fixture is destroyed.
    init_language(Language::English);
  }
  void write_language_file(std::string_view content) {
    // The temporary stream closes at the end of the statement, so the content is written out
    // before init_language reads it.
    std::ofstream(folder_ / "language", std::ios::binary) << content;
  }
  Language resolve(Language setting) {
    init_language(setting, folder_);
    return current_language();
  }

  std::filesystem::path folder_;
  ScopedEnvironment env_;
};

TEST_F(InitLanguage, AConcreteSettingIsStoredWhateverElseSays) {
  env_.set("VEILCASTER_LANG", "fr");
  write_language_file("de");
  env_.set("LANG", "ja_JP.UTF-8");
  EXPECT_EQ(resolve(Language::Turkish), Language::Turkish);
  EXPECT_EQ(resolve(Language::English), Language::English);
}

TEST_F(InitLanguage, TheVariableWinsOverTheFile) {
  env_.set("VEILCASTER_LANG", "fr");
  write_language_file("de");
  EXPECT_EQ(resolve(Language::Auto), Language::French);
}

TEST_F(InitLanguage, AnUnusableVariableLetsTheFileDecide) {
  write_language_file(" de\n");
  for (const std::string value : {"xx", "", "d\xff"}) {
    env_.set("VEILCASTER_LANG", value);
    EXPECT_EQ(resolve(Language::Auto), Language::German) << "VEILCASTER_LANG='" << value << "'";
  }
}

TEST_F(InitLanguage, TheSystemDecidesWithoutVariableOrUsableFile) {
  // nl is not supported and is passed over, so the next entry of the list, pt_BR, wins, also over
  // LANG.
  env_.set("LANGUAGE", "nl:pt_BR:de");
  env_.set("LANG", "ja_JP.UTF-8");
  EXPECT_EQ(resolve(Language::Auto), Language::PortugueseBr);  // no file at all

  write_language_file("ja\xff");  // not UTF-8
  EXPECT_EQ(resolve(Language::Auto), Language::PortugueseBr);

  // The comma operator runs init_language first and then reads its result; std::nullopt stands for
  // having no folder.
  EXPECT_EQ((init_language(Language::Auto, std::nullopt), current_language()), Language::PortugueseBr);
}

TEST_F(InitLanguage, EnglishWhenNothingNamesALanguage) {
  env_.set("LANG", "C.UTF-8");
  write_language_file("klingon");
  // Sets another language first, so English below is a fresh result and not a leftover.
  init_language(Language::German, folder_);
  EXPECT_EQ(resolve(Language::Auto), Language::English);
}

}  // namespace
}  // namespace veilcaster::core
