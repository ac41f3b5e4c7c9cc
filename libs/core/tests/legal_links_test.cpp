/*
 * Checks that the privacy and terms addresses follow the current language, which each round sets
 * before asking for them. In these rows German alone has its own terms page; in the others the
 * path is plain /terms.
 */
#include "veilcaster/core/legal_links.hpp"

#include <gtest/gtest.h>

#include <string>

#include "veilcaster/core/language.hpp"

namespace veilcaster::core {
namespace {

TEST(LegalLinks, FollowTheCurrentLanguage) {
  const std::string base = VEILCASTER_SITE_BASE;
  struct Case {
    Language language;
    std::string privacy;
    std::string terms;
  };
  const Case cases[] = {
      {Language::English, "/privacy", "/terms"},
      {Language::German, "/de/privacy", "/de/terms"},
      {Language::PortugueseBr, "/pt-br/privacy", "/terms"},
      {Language::French, "/fr/privacy", "/terms"},
      {Language::ChineseSimplified, "/zh-cn/privacy", "/terms"},
      {Language::ChineseTraditional, "/zh-tw/privacy", "/terms"},
      {Language::Hindi, "/hi/privacy", "/terms"},
  };
  for (const auto& [language, privacy, terms] : cases) {
    init_language(language);
    // privacy_url must replace the old text, not append to it.
    std::string url = "left over from before";
    privacy_url(url);
    EXPECT_EQ(url, base + privacy);
    EXPECT_EQ(terms_url(), base + terms);
  }
  // Puts the shared language back for later tests.
  init_language(Language::English);
}

}  // namespace
}  // namespace veilcaster::core
