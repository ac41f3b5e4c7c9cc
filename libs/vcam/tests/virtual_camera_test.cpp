/*
 * Takes a VirtualCamera from start through publish to release against a fake backend that records
 * its calls in order. A test section plays the one the camera library creates: the fixture hands
 * its name to the backend, and the tests read frames and header back from it. Start asks for the
 * registration, starts the media framework, then creates and starts the camera, and a failure
 * undoes only the steps that had succeeded. A manual clock drives the retry for a missing section,
 * so the one-second limit is tested to the millisecond.
 */
#include "veilcaster/vcam/virtual_camera.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "camera_test_support.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::vcam {
namespace {

using ::testing::ElementsAre;
using testing::FakeCameraBackend;
using testing::LibrarySection;

constexpr const char* kRegisteredQuery = "registered? CLSID\\{2B5C8A31-6F3E-4E1B-9C7A-5645494C434D}\\InprocServer32";
constexpr const char* kCreateCall = "create Veilcaster Camera {2B5C8A31-6F3E-4E1B-9C7A-5645494C434D}";

class VirtualCameraTest : public ::testing::Test {
 protected:
  // The section only has a name at this point; a test that wants publish to find it must call
  // section.create() first.
  VirtualCameraTest() { backend->section_name = section.name(); }

  core::Result<VirtualCamera> start() { return VirtualCamera::start(backend, clock); }

  // The length is not checked against the size here, so a test can pass a frame whose bytes do not
  // match.
  static CameraFrame nv12(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& bytes) {
    return CameraFrame{.nv12 = true, .width = width, .height = height, .bytes = bytes};
  }

  // The newest frame as the camera library would read it.
  std::optional<SharedFrameInfo> read_back() { return read_latest_frame(section.bytes(), scratch, 0); }

  std::shared_ptr<FakeCameraBackend> backend = std::make_shared<FakeCameraBackend>();
  core::ManualClock clock;
  LibrarySection section;
  std::vector<std::uint8_t> scratch;
};

TEST_F(VirtualCameraTest, NotRegisteredFailsBeforeTheMediaFramework) {
  backend->registered = false;
  auto camera = start();
  ASSERT_FALSE(camera);
  EXPECT_EQ(camera.error().full(), "Veilcaster Camera ist nicht eingerichtet");
  EXPECT_THAT(backend->calls, ElementsAre(kRegisteredQuery));
}

TEST_F(VirtualCameraTest, FailedStartsLeaveNothingBehind) {
  struct Case {
    const char* name;
    bool FakeCameraBackend::* failing;
    const char* error;
    // The exact call order shows how far the undo goes: a failed startup needs no shutdown, a
    // failed create has no camera to release, and a failed start releases the camera before the
    // shutdown.
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"startup",
       &FakeCameraBackend::fail_startup,
       "Media Foundation: 0x80004005 Unspecified error",
       {kRegisteredQuery, "startup"}},
      {"create",
       &FakeCameraBackend::fail_create,
       "Virtuelle Kamera anlegen (Windows 11 nötig): 0x80004001 Not implemented",
       {kRegisteredQuery, "startup", kCreateCall, "shutdown"}},
      {"start",
       &FakeCameraBackend::fail_start,
       "Virtuelle Kamera starten: 0x80070005 Access is denied",
       {kRegisteredQuery, "startup", kCreateCall, "start", "release", "shutdown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake clears the call list and the previous case's failure flag. It has no section
    // name, which does not matter because no case gets as far as a publish.
    backend = std::make_shared<FakeCameraBackend>();
    (*backend).*c.failing = true;
    auto camera = start();
    ASSERT_FALSE(camera);
    EXPECT_EQ(camera.error().full(), c.error);
    EXPECT_EQ(backend->calls, c.calls);
  }
}

TEST_F(VirtualCameraTest, StartLogsAndReleaseUndoesEverythingOnce) {
  core::CapturedLog log;
  ASSERT_TRUE(section.create());
  {
    auto started = start();
    ASSERT_TRUE(started) << started.error().full();
    EXPECT_EQ(log.count(core::LogLevel::Info, "Virtuelle Kamera angemeldet"), 1u);
    const std::vector<std::uint8_t> bytes(nv12_length(64, 64), 9);
    ASSERT_TRUE(started->publish(nv12(64, 64, bytes)));

    // The engine keeps it in an optional and moves it around; only the last owner releases.
    std::optional<VirtualCamera> held;
    held = std::move(*started);
    VirtualCamera moved = std::move(*held);
    // The optional still holds the moved-from camera, so this runs its destructor, which must not
    // shut anything down.
    held.reset();
    EXPECT_EQ(backend->count("shutdown"), 0u);
  }
  // Comparing the whole list also catches a second remove or shutdown from one of the moved-from
  // cameras.
  EXPECT_THAT(backend->calls, ElementsAre(kRegisteredQuery, "startup", kCreateCall, "start", "open", "remove",
                                          "shutdown", "release", "unmap"));
  auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].target, "veilcaster_vcam::windows");
}

TEST_F(VirtualCameraTest, MoveAssignmentReleasesTheCameraItReplaces) {
  auto first = start();
  auto second = start();
  ASSERT_TRUE(first && second);
  *first = std::move(*second);
  // Both cameras share one backend, so a count of one means the replaced camera was released and
  // the one moved in is still running.
  EXPECT_EQ(backend->count("shutdown"), 1u);
  EXPECT_EQ(backend->count("remove"), 1u);
}

TEST_F(VirtualCameraTest, MissingSectionIsRetriedQuietlyAtMostOnceASecond) {
  core::CapturedLog log;
  auto camera = start();
  ASSERT_TRUE(camera);
  const std::vector<std::uint8_t> bytes(nv12_length(320, 180), 7);

  ASSERT_TRUE(camera->publish(nv12(320, 180, bytes)));  // first publish tries at once
  EXPECT_EQ(backend->count("open"), 1u);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(camera->publish(nv12(320, 180, bytes)));  // exactly one second: not yet
  EXPECT_EQ(backend->count("open"), 1u);

  ASSERT_TRUE(section.create());
  // Now 1001 ms have passed since the failed open. The publish at 1000 ms must not have restarted
  // the wait, or only 1 ms would count here.
  clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(camera->publish(nv12(320, 180, bytes)));
  EXPECT_EQ(backend->count("open"), 2u);
  // Each written frame raises the sequence by two, so the first one leaves 2 and the next 4.
  EXPECT_EQ(read_back(), (SharedFrameInfo{320, 180, 2}));
  EXPECT_EQ(scratch, bytes);

  // Once open, every frame is written without another open.
  ASSERT_TRUE(camera->publish(nv12(320, 180, bytes)));
  EXPECT_EQ(backend->count("open"), 2u);
  EXPECT_EQ(read_back()->sequence, 4u);
  EXPECT_EQ(log.count(core::LogLevel::Info, "Virtuelle Kamera angemeldet"), 1u);
  EXPECT_EQ(log.entries().size(), 1u) << "open failures are not logged";
}

TEST_F(VirtualCameraTest, ClockGoingBackDoesNotForceAnOpen) {
  auto camera = start();
  ASSERT_TRUE(camera);
  const std::vector<std::uint8_t> bytes(nv12_length(2, 2), 1);
  ASSERT_TRUE(camera->publish(nv12(2, 2, bytes)));
  // The time since the failed open is now minus 30 seconds. It must count as not yet due, not wrap
  // round to a huge wait that allows another open.
  clock.set(clock.now() - std::chrono::seconds(30));
  ASSERT_TRUE(camera->publish(nv12(2, 2, bytes)));
  EXPECT_EQ(backend->count("open"), 1u);
}

TEST_F(VirtualCameraTest, ACameraNoLongerServedFailsItsPublishWithTheReason) {
  ASSERT_TRUE(section.create());
  auto camera = start();
  ASSERT_TRUE(camera);
  const std::vector<std::uint8_t> bytes(nv12_length(4, 2), 9);
  ASSERT_TRUE(camera->publish(nv12(4, 2, bytes)));
  // The first publish has already brought the sequence to 2, so a second write would show up as 4.
  backend->service_lost = true;
  auto published = camera->publish(nv12(4, 2, bytes));
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().full(), "PipeWire-Server getrennt: connection error");
  EXPECT_EQ(section.header().sequence, 2u) << "nothing is written for a camera nobody serves";
}

TEST_F(VirtualCameraTest, PublishWritesOnlyMatchingNv12Frames) {
  ASSERT_TRUE(section.create());
  auto camera = start();
  ASSERT_TRUE(camera);

  struct Case {
    std::uint32_t width, height;
    std::size_t length;
    bool written;
  };
  // NV12 takes one and a half bytes per pixel: 1920 x 1080 x 3 / 2 = 3,110,400, and one byte less
  // is not written. The last case has a matching length but one row more than 2160, so its size
  // alone rules it out.
  const Case cases[] = {
      {1920, 1080, 3'110'400, true},
      {1920, 1080, 3'110'399, false},
      {3840, 2160, 12'441'600, true},
      {3840, 2161, nv12_length(3840, 2161), false},
  };
  std::uint64_t sequence = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " length " << c.length);
    const std::vector<std::uint8_t> bytes(c.length, static_cast<std::uint8_t>(c.width));
    const std::uint64_t before = unix_millis();
    // Publish succeeds even when it drops a frame of the wrong length or size, so only the
    // sequence tells the cases apart: 2, 2, 4, 4.
    ASSERT_TRUE(camera->publish(nv12(c.width, c.height, bytes)));
    if (c.written) {
      sequence += 2;
      EXPECT_GE(section.header().writer_time_ms, before);
      EXPECT_LE(section.header().writer_time_ms, unix_millis());
    }
    EXPECT_EQ(section.header().sequence, sequence);
  }

  // A wrong pixel format is reported as an error, unlike a wrong length or size, and also leaves
  // the section untouched.
  const std::vector<std::uint8_t> bgra(64 * 64 * 4, 0);
  auto refused = camera->publish(CameraFrame{.nv12 = false, .width = 64, .height = 64, .bytes = bgra});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "NV12 erwartet");
  EXPECT_EQ(section.header().sequence, sequence);
}

}  // namespace
}  // namespace veilcaster::vcam
