/*
 * Checks the log filter's text syntax and the capture of log records. A filter is a
 * comma-separated list in which a bare level sets the default and target=level overrides it for
 * targets with that prefix. CapturedLog collects the records logged after it is made, once they
 * have passed the filter.
 */
#include <gtest/gtest.h>

#include "veilcaster/core/log.hpp"

namespace veilcaster::core {
namespace {

TEST(LogFilter, LongestTargetPrefixDecides) {
  // For the compositor target the longest matching prefix is the one ending in gpu, so warn
  // applies: Info is dropped although the default would let it through.
  const auto filter = LogFilter::parse(
      "info,veilcaster_media::portable::gpu=warn,veilcaster_media::portable::gpu::x=trace");
  struct Case {
    LogLevel level;
    std::string_view target;
    bool enabled;
  };
  const Case cases[] = {
      {LogLevel::Info, "veilcaster", true},
      {LogLevel::Debug, "veilcaster", false},
      {LogLevel::Info, "veilcaster_media::portable::gpu::compositor", false},
      {LogLevel::Warn, "veilcaster_media::portable::gpu::compositor", true},
      {LogLevel::Trace, "veilcaster_media::portable::gpu::x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(filter.enabled(c.level, c.target), c.enabled) << c.target;
}

TEST(LogFilter, DefaultIsInfoAndInvalidDirectivesAreIgnored) {
  EXPECT_TRUE(LogFilter().enabled(LogLevel::Info, "x"));
  EXPECT_FALSE(LogFilter().enabled(LogLevel::Debug, "x"));
  // The unknown level in a=loud drops that directive alone, so a falls back to the default debug.
  const auto filter = LogFilter::parse("debug,a=loud,b=off");
  EXPECT_TRUE(filter.enabled(LogLevel::Debug, "a"));
  EXPECT_FALSE(filter.enabled(LogLevel::Error, "b"));
  // Only a named target: nothing else passes.
  EXPECT_FALSE(LogFilter::parse("a=info").enabled(LogLevel::Error, "z"));
}

TEST(Log, CapturedRecordsKeepLevelTargetAndMessage) {
  CapturedLog captured;
  VC_LOG_WARN("veilcaster::test", "Wert {} ungültig", 7);
  VC_LOG_DEBUG("veilcaster::test", "not enabled by the default filter");
  const auto entries = captured.entries();
  // One entry, because the Debug record above was filtered out.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, LogLevel::Warn);
  EXPECT_EQ(entries[0].target, "veilcaster::test");
  EXPECT_EQ(entries[0].message, "Wert 7 ungültig");
  EXPECT_EQ(captured.count(LogLevel::Warn, "ungültig"), 1u);
}

}  // namespace
}  // namespace veilcaster::core
