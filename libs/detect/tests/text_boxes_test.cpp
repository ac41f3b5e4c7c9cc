#include "veilcaster/detect/text_boxes.hpp"

#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veilcaster::detect {
namespace {

using ::testing::ElementsAreArray;

// A map drawn as rows of characters: '#' is 0.6, '+' is 0.4, '=' exactly the pixel threshold
// 0.3, anything else 0.
std::vector<float> map_of(const std::vector<std::string_view>& rows) {
  std::vector<float> map;
  for (const auto row : rows) {
    for (const char c : row) map.push_back(c == '#' ? 0.6F : c == '+' ? 0.4F : c == '=' ? 0.3F : 0.0F);
  }
  return map;
}

TEST(ExtractTextBoxes, ComponentsSizesAndMargins) {
  struct Case {
    const char* name;
    std::vector<std::string_view> rows;
    std::vector<TextBox> boxes;
  };
  const Case cases[] = {
      {"nothing above the threshold", {"....", ".==.", "...."}, {}},
      {"a single pixel", {"....", ".#..", "...."}, {}},
      {"a line one pixel high", {"....", "####", "...."}, {}},
      // 2 x 2 at a mean of exactly the box threshold; margin = 4 x 1.5 / 8 = 0.75.
      {"2 x 2 block", {"....", ".##.", ".##.", "...."}, {{0.25F, 0.25F, 3.75F, 3.75F}}},
      // 4 x 2: margin = 8 x 1.5 / 12 = 1, and the box reaches past the map.
      {"4 x 2 at the edge", {"####", "####"}, {{-1.0F, -1.0F, 5.0F, 3.0F}}},
      {"corners do not connect",
       {"##..", "##..", "..##", "..##"},
       {{-0.75F, -0.75F, 2.75F, 2.75F}, {1.25F, 1.25F, 4.75F, 4.75F}}},
      {"rows do not wrap",
       {"..##", "..##", "##..", "##.."},
       {{1.25F, -0.75F, 4.75F, 2.75F}, {-0.75F, 1.25F, 2.75F, 4.75F}}},
      // A U reached through its bottom row joins into one component (margin 9 x 1.5 / 12).
      {"one U-shaped component", {"#.#", "#.#", "###"}, {{-1.125F, -1.125F, 4.125F, 4.125F}}},
      {"mean below the box threshold", {"++", "++"}, {}},
      // (0.6 x 2 + 0.4 x 2) / 4 = 0.5: below 0.6.
      {"mixed mean", {"#+", "+#"}, {}},
  };
  for (const auto& c : cases) {
    const auto width = static_cast<std::uint32_t>(c.rows.front().size());
    const auto height = static_cast<std::uint32_t>(c.rows.size());
    EXPECT_THAT(extract_text_boxes(map_of(c.rows), width, height, 0.3F, 0.6F), ElementsAreArray(c.boxes)) << c.name;
  }
}

TEST(ExtractTextBoxes, BoxesComeInScanOrderOfTheirFirstPixel) {
  const auto map = map_of({"....##", "##..##", "##....", "......"});
  const auto boxes = extract_text_boxes(map, 6, 4, 0.3F, 0.6F);
  ASSERT_EQ(boxes.size(), 2U);
  EXPECT_FLOAT_EQ(boxes[0].left, 4.0F - 0.75F);  // starts in row 0
  EXPECT_FLOAT_EQ(boxes[1].left, 0.0F - 0.75F);
}

TEST(ExtractTextBoxes, MapShorterThanItsSizeGivesNoBoxes) {
  const auto map = map_of({"##", "##"});
  EXPECT_TRUE(extract_text_boxes(map, 2, 3, 0.3F, 0.6F).empty());
  EXPECT_TRUE(extract_text_boxes(map, 0, 0, 0.3F, 0.6F).empty());
}

}  // namespace
}  // namespace veilcaster::detect
