/*
 * Fixes the exact text of log lines and the rules that decide which records are written and when
 * colour is used. Records with a known time go through the formatter and are compared character by
 * character, with and without colour. The time stamp function is also tested alone at calendar
 * edges. The filter and the colour choice are tested from the value of their variable, where a
 * missing value stands for an unset variable.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "logging/log_output.hpp"
#include "logging/log_record.hpp"

namespace veilcaster {
namespace {

using namespace std::chrono_literals;

// Adds 750 ms to the given second, so a stamp that rounded would show the next second and fail the
// comparison.
core::LogRecord record_at(std::int64_t unix_seconds, core::LogLevel level, std::string_view target,
                          std::string_view message) {
  return {std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)) + 750ms, level, target, message,
          "main"};
}

TEST(LogRecord, HeaderPadsTheLevelAndIndentsContinuationLines) {
  struct Case {
    core::LogLevel level;
    std::string_view target;
    std::string_view message;
    std::string_view expected;
  };
  // 1738326896 is 2025-01-31T12:34:56Z; the fraction of a second is dropped, not rounded.
  const Case cases[] = {
      {core::LogLevel::Info, "veilcaster", "Veilcaster 0.1.14 (linux x86_64)",
       "[2025-01-31T12:34:56Z INFO  veilcaster] Veilcaster 0.1.14 (linux x86_64)\n"},
      {core::LogLevel::Warn, "veilcaster::view", "x", "[2025-01-31T12:34:56Z WARN  veilcaster::view] x\n"},
      {core::LogLevel::Error, "veilcaster", "a\nb\nc", "[2025-01-31T12:34:56Z ERROR veilcaster] a\n    b\n    c\n"},
      {core::LogLevel::Debug, "", "no target", "[2025-01-31T12:34:56Z DEBUG] no target\n"},
      {core::LogLevel::Trace, "t", "", "[2025-01-31T12:34:56Z TRACE t] \n"},
  };
  // The level fills five characters, so INFO and WARN get a space more than ERROR. Lines after the
  // first are indented by four spaces, and an empty target also drops the space before the
  // bracket.
  for (const auto& c : cases) {
    EXPECT_EQ(format_log_record(record_at(1738326896, c.level, c.target, c.message), false), c.expected);
  }
}

TEST(LogRecord, ColourWrapsBracketsAndLevelOnly) {
  // Code 2 dims the brackets, 33 makes the level yellow and 0 resets. The padding of "WARN " lies
  // inside the coloured part, while time, target and message keep the normal colour.
  const auto line = format_log_record(record_at(0, core::LogLevel::Warn, "veilcaster", "m\nn"), true);
  EXPECT_EQ(line, "\x1b[2m[\x1b[0m1970-01-01T00:00:00Z \x1b[33mWARN \x1b[0m veilcaster\x1b[2m]\x1b[0m m\n    n\n");
}

TEST(LogRecord, UtcStampsAcrossCalendarEdges) {
  struct Case {
    std::int64_t seconds;
    std::string_view stamp;
  };
  // The last case lies before 1970: -1 has to go down to the last second of the previous day,
  // where a division that cuts towards zero would stay on day 0.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},          {951782400, "2000-02-29T00:00:00Z"},  // leap day of a century leap year
      {4107542399, "2100-02-28T23:59:59Z"},  // 2100 is no leap year
      {4107542400, "2100-03-01T00:00:00Z"}, {-1, "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    char stamp[kUtcStampSize];
    // The stamp has 20 characters, and the returned length leaves out the closing zero. The next
    // check needs that zero, because it reads the buffer as a C string.
    EXPECT_EQ(format_utc_stamp(c.seconds, stamp), 20u);
    EXPECT_EQ(std::string_view(stamp), c.stamp) << c.seconds;
  }
}

// The word is neither trimmed nor compared without case; a value that does not match exactly falls
// back to Auto.
TEST(LogConfig, ColourVariableNeedsTheExactWord) {
  EXPECT_EQ(colour_choice("always"), ColourChoice::Always);
  EXPECT_EQ(colour_choice("never"), ColourChoice::Never);
  EXPECT_EQ(colour_choice("Always"), ColourChoice::Auto);
  EXPECT_EQ(colour_choice(" never"), ColourChoice::Auto);
  EXPECT_EQ(colour_choice(std::nullopt), ColourChoice::Auto);
}

TEST(LogConfig, DefaultFilterKeepsTheGpuLayerAtWarn) {
  const auto filter = log_filter(std::nullopt);
  EXPECT_TRUE(filter.enabled(core::LogLevel::Info, "veilcaster"));
  EXPECT_FALSE(filter.enabled(core::LogLevel::Debug, "veilcaster"));
  EXPECT_FALSE(filter.enabled(core::LogLevel::Info, kGpuLayerTarget));
  EXPECT_TRUE(filter.enabled(core::LogLevel::Warn, kGpuLayerTarget));
  EXPECT_FALSE(filter.enabled(core::LogLevel::Info, kShaderTranslatorTarget));
  // A target of the program's own that has "gpu" in its name keeps the normal Info level; the
  // stricter limit is for the two library targets.
  EXPECT_TRUE(filter.enabled(core::LogLevel::Info, "veilcaster_media::portable::gpu::compositor"));

  // A level given alone replaces the whole default, so the limit on the GPU layer goes too.
  const auto debug = log_filter("debug");
  EXPECT_TRUE(debug.enabled(core::LogLevel::Debug, "veilcaster"));
  EXPECT_TRUE(debug.enabled(core::LogLevel::Info, kGpuLayerTarget));

  // A variable set to nothing is the default filter, never "off".
  for (const std::string_view blank : {"", " ", "\t\n"}) {
    // Each blank value is held to the same limits as the unset variable above: Info for the
    // program, Warn for the GPU layer.
    const auto filter = log_filter(blank);
    EXPECT_TRUE(filter.enabled(core::LogLevel::Error, "veilcaster")) << "'" << blank << "'";
    EXPECT_TRUE(filter.enabled(core::LogLevel::Info, "veilcaster::view"));
    EXPECT_FALSE(filter.enabled(core::LogLevel::Debug, "veilcaster"));
    EXPECT_FALSE(filter.enabled(core::LogLevel::Info, kGpuLayerTarget));
  }
}

}  // namespace
}  // namespace veilcaster
