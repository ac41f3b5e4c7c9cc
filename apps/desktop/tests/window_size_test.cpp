/*
 * Checks how a window size is read from text and where a window of that size is placed.
 * parse_window_size only reads: text outside the grammar gives nothing, but odd numbers pass
 * through. window_size answers both unreadable and unusable input with kDefaultWindowSize, so
 * these cases end with a usable size.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "shell/window_size.hpp"

namespace veilcaster {
namespace {

TEST(WindowSize, VariableGrammar) {
  struct Case {
    std::string_view value;
    SizeF size;
  };
  const Case cases[] = {
      {"1600x1000", {1600, 1000}},         {"1280.5x800", {1280.5f, 800}},
      {"+1600x1000", {1600, 1000}},        {"1.6e3x1e3", {1600, 1000}},
      {"1600.x.5e4", {1600, 5000}},        {"800x600", {800, 600}},  // below the minimum: requested unchanged
      {"1600 x 1000", kDefaultWindowSize}, {" 1600x1000", kDefaultWindowSize},
      {"1600X1000", kDefaultWindowSize},   {"1600", kDefaultWindowSize},
      {"0x10x20", kDefaultWindowSize},  // splits into "0" and "10x20"
      {"x", kDefaultWindowSize},           {"1600x", kDefaultWindowSize},
      {"infx900", kDefaultWindowSize},     {"nanx900", kDefaultWindowSize},
      {"1e3ex900", kDefaultWindowSize},    {".x900", kDefaultWindowSize},
      {"0x900", kDefaultWindowSize},      // reads, but is no usable size
      {"-1440x900", kDefaultWindowSize},  // likewise
      {"1e39x900", kDefaultWindowSize},   // infinite as a 32-bit float
      {"1e400x900", kDefaultWindowSize},
  };
  for (const auto& c : cases) EXPECT_EQ(window_size(c.value), c.size) << c.value;
  EXPECT_EQ(window_size(std::nullopt), kDefaultWindowSize);
}

TEST(WindowSize, NumbersThatReadButAreNoWindowSize) {
  EXPECT_EQ(parse_window_size("0x10x20"), std::nullopt);
  EXPECT_EQ(parse_window_size("-5x0"), (SizeF{-5, 0}));
  // Out-of-range numbers still read: 1e39 exceeds the largest 32-bit float and becomes infinite,
  // 1e-400 underflows to zero.
  const auto huge = parse_window_size("1e39x1e-400");
  ASSERT_TRUE(huge);
  EXPECT_TRUE(std::isinf(huge->width));
  EXPECT_EQ(huge->height, 0.0f);
}

TEST(WindowSize, CentredOnTheDisplay) {
  EXPECT_EQ(centred_origin(RectF{{0, 0}, {1920, 1080}}, {1440, 900}), (PointF{240, 90}));
  // The display's own origin is added: 1920 + (2560 - 1440) / 2 = 2480 and 100 + (1440 - 900) / 2
  // = 370.
  EXPECT_EQ(centred_origin(RectF{{1920, 100}, {2560, 1440}}, {1440, 900}), (PointF{2480, 370}));
  // Not clamped: a window wider than the display starts left of it, at (1280 - 1440) / 2 = -80.
  EXPECT_EQ(centred_origin(RectF{{0, 0}, {1280, 1024}}, {1440, 900}), (PointF{-80, 62}));
  EXPECT_EQ(centred_origin(std::nullopt, {1440, 900}), (PointF{0, 0}));
}

}  // namespace
}  // namespace veilcaster
