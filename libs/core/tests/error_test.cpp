/*
 * Checks how an Error chain is formatted and how with_context treats success and failure.
 */
#include <gtest/gtest.h>

#include "veilcaster/core/error.hpp"

namespace veilcaster::core {
namespace {

// context() adds an outer layer, so the text added last is printed first and the root cause stays
// innermost.
TEST(Error, FormatsOutermostTextOrWholeChain) {
  const Error error = Error("Datei fehlt").context("Modell laden").context("Start");
  EXPECT_EQ(fmt::format("{}", error), "Start");
  EXPECT_EQ(fmt::format("{:#}", error), "Start: Modell laden: Datei fehlt");
  EXPECT_EQ(error.root_cause(), "Datei fehlt");
}

TEST(Error, WithContextWrapsOnlyFailures) {
  Result<int> ok = 3;
  EXPECT_EQ(with_context(ok, "outer").value(), 3);
  Result<int> bad = fail("inner");
  EXPECT_EQ(with_context(bad, "outer").error().full(), "outer: inner");
}

}  // namespace
}  // namespace veilcaster::core
