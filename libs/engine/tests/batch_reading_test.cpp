// How a frame's unread lines are grouped for the recognisers: by width class, widest first,
// each batch holding only lines.
#include <gtest/gtest.h>

#include "text/batch_reading.hpp"
#include "text/line_cutting.hpp"

namespace veilcaster::engine {
namespace {

std::vector<TextLine> lines_of_widths(std::initializer_list<std::uint32_t> widths) {
  std::vector<TextLine> lines;
  for (const std::uint32_t w : widths) {
    TextLine line = text_line(0, 0, static_cast<float>(w), 48);
    lines.push_back(line);
  }
  return lines;
}

TEST(ReadBatches, WidestClassFirstAtTheClassWidthWithoutEmptyLines) {
  // Places 0..10 with these read widths; place 10 is already read and left out.
  const auto lines = lines_of_widths({100, 1280, 700, 500, 650, 1200, 90, 1100, 1250, 641, 1280});
  const std::vector<std::size_t> unread{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const auto batches = plan_read_batches(lines, unread);

  struct Expected {
    std::uint32_t width;
    std::vector<std::size_t> indices;
  };
  // Four lines of 1280 at most; 641 and more read at 1280, up to 640 at 640, up to 320 at 320.
  const std::vector<Expected> expected{{1280, {1, 2, 4, 5}}, {1280, {7, 8, 9}}, {640, {3}}, {320, {0, 6}}};
  ASSERT_EQ(batches.size(), expected.size());
  for (std::size_t b = 0; b < expected.size(); ++b) {
    EXPECT_EQ(batches[b].width, expected[b].width) << b;
    EXPECT_EQ(batches[b].indices, expected[b].indices) << b;
    for (std::size_t j = 0; j < batches[b].indices.size(); ++j)
      EXPECT_EQ(batches[b].read_widths[j], lines[batches[b].indices[j]].read_width);
    EXPECT_TRUE(batches[b].images.empty());
  }
}

TEST(ReadBatches, ManyShortLinesGoEightToABatchAndNoneGiveNoBatch) {
  std::vector<TextLine> lines(19, text_line(0, 0, 200, 48));
  std::vector<std::size_t> unread(lines.size());
  for (std::size_t i = 0; i < unread.size(); ++i) unread[i] = i;
  const auto batches = plan_read_batches(lines, unread);
  ASSERT_EQ(batches.size(), 3U);
  EXPECT_EQ(batches[0].indices.size(), 8U);
  EXPECT_EQ(batches[1].indices.size(), 8U);
  EXPECT_EQ(batches[2].indices, (std::vector<std::size_t>{16, 17, 18}));  // equal widths keep their order

  EXPECT_TRUE(plan_read_batches(lines, {}).empty());
}

}  // namespace
}  // namespace veilcaster::engine
