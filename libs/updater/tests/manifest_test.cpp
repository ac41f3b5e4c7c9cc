/*
 * Feeds JSON texts to read_manifest and checks either the fields it fills or the error text it
 * returns. The manifest and its file entries can each be written as an object, where unknown keys
 * are skipped, or as an array, where the position decides the field. The later tests cover
 * defaults, records of the wrong shape, excessive nesting and text that is not JSON.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "veilcaster/updater/manifest.hpp"

namespace veilcaster::updater {
namespace {

constexpr std::string_view kDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(ReadManifest, ReadsObjectsSkippingUnknownKeys) {
  // Unknown keys appear on both levels, one of them with nested values, so skipping has to step
  // over whole subtrees.
  const auto manifest = read_manifest(R"({"version":"0.2.0","notes":"Neu","page":"https://p","extra":{"a":[1,{}]},
    "files":{"windows":{"name":"Setup.exe","url":"https://u","size":42,"sha256":"ABC","more":null},
             "linux":{"name":"x","size":1,"sha256":""}}})");
  ASSERT_TRUE(manifest) << manifest.error().full();
  EXPECT_EQ(manifest->version, "0.2.0");
  EXPECT_EQ(manifest->notes, "Neu");
  EXPECT_EQ(manifest->page, "https://p");
  ASSERT_EQ(manifest->files.size(), 2u);
  const auto& windows = manifest->files.at("windows");
  EXPECT_EQ(windows.name, "Setup.exe");
  EXPECT_EQ(windows.url, "https://u");
  EXPECT_EQ(windows.size, 42u);
  // Taken over as written: the reader checks neither length nor letter case, which is left to
  // check_for_update.
  EXPECT_EQ(windows.sha256, "ABC");
  // An absent url reads as empty, which check_for_update takes as the sign to build the address
  // itself.
  EXPECT_EQ(manifest->files.at("linux").url, "");
}

TEST(ReadManifest, ReadsRecordsWrittenAsArrays) {
  // The order is version, notes, page, files, and within a file name, url, size, sha256. The size
  // is the largest 64-bit value, so a detour through a double or a signed integer would change it.
  // Doubled braces are fmt's way of writing a single one.
  const auto manifest = read_manifest(
      fmt::format(R"(["1.0", "", "https://p", {{"windows": ["S.exe", "", 18446744073709551615, "{}"]}}])", kDigest));
  ASSERT_TRUE(manifest) << manifest.error().full();
  EXPECT_EQ(manifest->version, "1.0");
  EXPECT_EQ(manifest->page, "https://p");
  EXPECT_EQ(manifest->files.at("windows").size, 18446744073709551615u);
  EXPECT_EQ(manifest->files.at("windows").sha256, kDigest);
}

TEST(ReadManifest, OptionalTextsDefaultToEmpty) {
  // An empty file map is still a valid manifest; a missing platform is for the update check to
  // handle.
  const auto manifest = read_manifest(R"({"version":"1","files":{}})");
  ASSERT_TRUE(manifest) << manifest.error().full();
  EXPECT_EQ(manifest->notes, "");
  EXPECT_EQ(manifest->page, "");
  EXPECT_TRUE(manifest->files.empty());
}

// One refused text with its complete error message, compared for equality.
struct Bad {
  const char* json;
  const char* error;
};

TEST(ReadManifest, RefusesRecordsThatDoNotFit) {
  // Two rules are easy to miss. Notes and page may be left out of an object, but an explicit null
  // is refused. An array must have all four elements, including those that are optional in an
  // object.
  const Bad cases[] = {
      {R"({"version":"1"})", "missing field `files`"},
      {R"({"files":{}})", "missing field `version`"},
      {R"({"version":"1","version":"2","files":{}})", "duplicate field `version`"},
      {R"({"version":"1","files":{},"files":{}})", "duplicate field `files`"},
      {R"({"version":1,"files":{}})", "invalid type: integer `1`, expected a string"},
      {R"({"version":"1","notes":null,"files":{}})", "invalid type: null, expected a string"},
      {R"({"version":"1","files":[]})", "invalid type: sequence, expected a map"},
      {R"("1.0")", "invalid type: string \"1.0\", expected struct Manifest"},
      {R"(["1","","",{},"extra"])", "invalid length 5, expected struct Manifest with 4 elements"},
      {R"(["1"])", "invalid length 1, expected struct Manifest with 4 elements"},
      {R"({"version":"1","files":{"windows":{"url":"u","size":1,"sha256":"x"}}})", "missing field `name`"},
      {R"({"version":"1","files":{"windows":{"name":"n","sha256":"x"}}})", "missing field `size`"},
      {R"({"version":"1","files":{"windows":{"name":"n","size":1}}})", "missing field `sha256`"},
      {R"({"version":"1","files":{"windows":{"name":"n","name":"m","size":1,"sha256":"x"}}})",
       "duplicate field `name`"},
      {R"({"version":"1","files":{"windows":{"name":"n","size":-1,"sha256":"x"}}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"version":"1","files":{"windows":{"name":"n","size":1.5,"sha256":"x"}}})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"version":"1","files":{"windows":{"name":"n","size":"1","sha256":"x"}}})",
       "invalid type: string \"1\", expected u64"},
      {R"({"version":"1","files":{"windows":["n","",1]}})",
       "invalid length 3, expected struct ManifestFile with 4 elements"},
      {R"({"version":"1","files":{"windows":true}})", "invalid type: boolean `true`, expected struct ManifestFile"},
  };
  for (const auto& c : cases) {
    const auto manifest = read_manifest(c.json);
    ASSERT_FALSE(manifest) << c.json;
    EXPECT_EQ(manifest.error().full(), c.error) << c.json;
  }
}

TEST(ReadManifest, RefusesNestingDeeperThanAManifestNeeds) {
  // A million levels could exhaust the stack of a reader that recurses without a limit. They sit
  // under an unknown key, so the limit must hold for skipped values too.
  const std::string deep = R"({"version":"1","files":{},"extra":)" + std::string(1'000'000, '[') +
                           std::string(1'000'000, ']') + "}";
  const auto manifest = read_manifest(deep);
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().full(), "recursion limit exceeded");
  // A hundred levels under the same key still pass, so the limit must not be lowered below that.
  const std::string fine = R"({"version":"1","files":{},"extra":)" + std::string(100, '[') + std::string(100, ']') +
                           "}";
  EXPECT_TRUE(read_manifest(fine));
}

TEST(ReadManifest, RefusesTextThatIsNotJson) {
  // In order: no text, a cut object, a complete object followed by more text, and a string holding
  // the byte 0xFF, which never occurs in UTF-8.
  for (const char* text : {"", "{", R"({"version":"1","files":{}} trailing)", "{\"version\":\"\xff\",\"files\":{}}"}) {
    const auto manifest = read_manifest(text);
    ASSERT_FALSE(manifest) << text;
    // Only this word is looked for, so the rest of the message may vary with the input.
    EXPECT_NE(manifest.error().full().find("parse_error"), std::string::npos) << manifest.error().full();
  }
}

}  // namespace
}  // namespace veilcaster::updater
