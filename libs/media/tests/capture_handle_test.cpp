/*
 * Checks who owns a running capture by watching stop flags from outside while handles are
 * released, replaced, moved and dropped. A release sets the flag and turns the handle into None,
 * so a further release has nothing left to act on. The stream kind also owns a recorder, played
 * here by one whose stop fails and which writes to a log that outlives it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "veilcaster/media/capture.hpp"

namespace veilcaster::media {
namespace {

TEST(CaptureHandle, ReleaseSetsTheStopFlagOnceAndLeavesNone) {
  using Factory = std::function<CaptureHandle(StopFlag)>;
  // These three kinds are built from a flag alone and can share one loop; a stream also needs a
  // recorder and has its own test.
  const std::pair<CaptureHandle::Kind, Factory> variants[] = {
      {CaptureHandle::Kind::Thread, &CaptureHandle::thread},
      {CaptureHandle::Kind::Camera, &CaptureHandle::camera},
      {CaptureHandle::Kind::Pattern, &CaptureHandle::pattern},
  };
  for (const auto& [kind, factory] : variants) {
    SCOPED_TRACE(static_cast<int>(kind));
    const auto flag = make_stop_flag();
    auto handle = factory(flag);
    EXPECT_EQ(handle.kind(), kind);
    EXPECT_FALSE(stop_requested(flag));
    handle.release();
    EXPECT_TRUE(stop_requested(flag));
    EXPECT_EQ(handle.kind(), CaptureHandle::Kind::None);
    handle.release();  // a second release is a release of None
    EXPECT_TRUE(stop_requested(flag));
  }
}

TEST(CaptureHandle, ReleasingNoneDoesNothing) {
  CaptureHandle handle;
  EXPECT_EQ(handle.kind(), CaptureHandle::Kind::None);
  handle.release();
  EXPECT_EQ(handle.kind(), CaptureHandle::Kind::None);
}

// Kept outside the recorder so that its destruction can still be read afterwards.
struct RecorderLog {
  int stops = 0;
  bool destroyed = false;
};

class FailingRecorder final : public StreamRecorder {
 public:
  explicit FailingRecorder(RecorderLog& log) : log_(log) {}
  ~FailingRecorder() override { log_.destroyed = true; }
  core::Status stop() override {
    ++log_.stops;
    return core::fail("Aufnahme läuft nicht");
  }

 private:
  // Only a reference, so the log must be declared before the handle that owns the recorder.
  RecorderLog& log_;
};

TEST(CaptureHandle, StreamReleaseStopsAndFreesTheRecorderEvenWhenStopFails) {
  RecorderLog log;
  const auto flag = make_stop_flag();
  auto handle = CaptureHandle::stream(std::make_unique<FailingRecorder>(log), flag);
  handle.release();
  EXPECT_TRUE(stop_requested(flag));
  EXPECT_EQ(log.stops, 1);
  EXPECT_TRUE(log.destroyed);
  handle.release();
  // The recorder is already freed here, so a second stop would be a call on a dead object.
  EXPECT_EQ(log.stops, 1);
}

TEST(CaptureHandle, ReplacingOrDroppingAHandleStopsItsCapture) {
  const auto old_flag = make_stop_flag();
  const auto new_flag = make_stop_flag();
  {
    auto handle = CaptureHandle::pattern(old_flag);
    // Assigning over a live handle must stop the old capture but leave the new flag alone.
    handle = CaptureHandle::thread(new_flag);
    EXPECT_TRUE(stop_requested(old_flag));
    EXPECT_FALSE(stop_requested(new_flag));
    EXPECT_EQ(handle.kind(), CaptureHandle::Kind::Thread);

    auto moved = std::move(handle);
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
    EXPECT_EQ(handle.kind(), CaptureHandle::Kind::None);
    handle.release();  // the moved-from handle no longer owns the capture
    EXPECT_FALSE(stop_requested(new_flag));
  }
  // The handle moved to has left its scope, and its destructor sets the flag.
  EXPECT_TRUE(stop_requested(new_flag));
}

}  // namespace
}  // namespace veilcaster::media
