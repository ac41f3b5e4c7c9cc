// A frame the virtual camera refuses costs the camera: it is removed and shown as not
// installed, and nothing more is published until a new one is started.
#include <gtest/gtest.h>

#include "camera_publish.hpp"
#include "camera_test_support.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::engine {
namespace {

media::FramePtr nv12_frame() {
  // NV12 stores a full-size luma plane and half as many chroma bytes: 64 × 36 × 3 / 2 = 3456.
  return media::Frame::nv12(64, 36, std::vector<std::uint8_t>(64 * 36 * 3 / 2, 90)).value();
}

TEST(PublishOrRelease, ARefusedFrameRemovesTheCameraAndNothingIsPublishedAfter) {
  vcam::testing::LibrarySection section;
  ASSERT_TRUE(section.create());
  auto backend = std::make_shared<vcam::testing::FakeCameraBackend>();
  backend->section_name = section.name();
  core::ManualClock clock;
  auto started = vcam::VirtualCamera::start(backend, clock);
  ASSERT_TRUE(started) << started.error().full();
  std::optional<vcam::VirtualCamera> camera(std::move(*started));
  SharedState shared;
  // Set by hand, so the NotInstalled checked below has to be written by the refused publish.
  shared.status.with([](Status& status) { status.vcam = VcamState::Connected; });

  publish_or_release(camera, *nv12_frame(), shared);
  ASSERT_TRUE(camera);
  const auto sequence = section.header().sequence;
  EXPECT_GT(sequence, 0u) << "the frame was not published";

  // Captured only from here on, so the count of one warning covers the refused frame and nothing
  // logged while starting.
  core::CapturedLog log;
  // The same 64 × 36 size as the accepted frame, so the pixel format is what gets it refused.
  const auto rgba = media::Frame::rgba(64, 36, std::vector<std::uint8_t>(64 * 36 * 4, 200)).value();
  publish_or_release(camera, *rgba, shared);
  EXPECT_FALSE(camera);
  EXPECT_EQ(backend->count("remove"), 1u);
  EXPECT_EQ(backend->count("shutdown"), 1u);
  EXPECT_EQ(shared.status.copy().vcam, VcamState::NotInstalled);
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Virtuelle Kamera: NV12 erwartet"), 1u);

  // A good frame with no camera left: the sequence must not move and remove must not be called
  // again.
  publish_or_release(camera, *nv12_frame(), shared);
  EXPECT_EQ(section.header().sequence, sequence);
  EXPECT_EQ(backend->count("remove"), 1u);
}

}  // namespace
}  // namespace veilcaster::engine
