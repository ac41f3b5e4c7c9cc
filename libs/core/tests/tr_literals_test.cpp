// Every English text the program hands to tr() as a literal must be a catalogue key, byte for
// byte: a plain "..." where the catalogue has "…" would silently show English in every
// language. The sources are scanned as text; test code is left out, it looks up made-up texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_keys.hpp"

namespace veilcaster::core {
namespace {

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The C++ string literal that starts at `at` (just past its opening quote), unescaped.
std::optional<std::string> literal_at(std::string_view source, std::size_t at) {
  std::string text;
  for (; at < source.size(); ++at) {
    const char c = source[at];
    if (c == '"') return text;
    if (c == '\n') return std::nullopt;
    if (c == '\\' && at + 1 < source.size()) {
      const char next = source[++at];
      text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
      continue;
    }
    text += c;
  }
  return std::nullopt;
}

// The first arguments of the tr("...", ...) calls in a source text.
std::vector<std::string> tr_literals(std::string_view source) {
  std::vector<std::string> literals;
  for (auto at = source.find("tr("); at != std::string_view::npos; at = source.find("tr(", at + 3)) {
    if (at > 0 && identifier_char(source[at - 1])) continue;
    auto quote = source.find_first_not_of(" \t\n", at + 3);
    if (quote == std::string_view::npos || source[quote] != '"') continue;
    if (auto literal = literal_at(source, quote + 1)) literals.push_back(std::move(*literal));
  }
  return literals;
}

TEST(TrLiterals, ScannerFindsCallsAndSkipsLookalikes) {
  EXPECT_EQ(tr_literals("a = tr(\"Sources\", \"Quellen\"); b = core::tr(\n  \"Say \\\"hi\\\"\", \"x\");"
                        " attr(\"no\"); tr(name, \"x\");"),
            (std::vector<std::string>{"Sources", "Say \"hi\""}));
}

TEST(TrLiterals, EveryLookedUpEnglishTextIsACatalogueKey) {
  const std::filesystem::path root = VEILCASTER_SOURCE_DIR;
  std::size_t checked = 0;
  for (const char* top : {"libs", "apps"}) {
    if (!std::filesystem::exists(root / top)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / top)) {
      const auto& path = entry.path();
      const auto extension = path.extension();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
      if (path.string().find("/tests/") != std::string::npos) continue;
      std::ifstream file(path, std::ios::binary);
      const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
      for (const auto& literal : tr_literals(source)) {
        ++checked;
        EXPECT_NE(std::find(testing::catalogue_keys.begin(), testing::catalogue_keys.end(), literal),
                  testing::catalogue_keys.end())
            << '"' << literal << "\" in " << path.lexically_relative(root).string() << " is in no catalogue";
      }
    }
  }
  EXPECT_GT(checked, 0u) << "no tr() call found under " << root;
}

}  // namespace
}  // namespace veilcaster::core
