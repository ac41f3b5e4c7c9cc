// What the camera serves from the shared frame section, with a separate writer process playing
// the program.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "camera_host.hpp"
#include "veilcaster/camera/nv12.hpp"
#include "test_pattern.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::camera::test {
namespace {

std::vector<std::uint8_t> black(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> picture(nv12_size(width, height));
  fill_black_nv12(picture, width, height);
  return picture;
}

std::vector<std::uint8_t> scaled(const std::vector<std::uint8_t>& source, std::uint32_t sw, std::uint32_t sh,
                                 std::uint32_t dw, std::uint32_t dh) {
  std::vector<std::uint8_t> picture(nv12_size(dw, dh));
  EXPECT_TRUE(scale_nv12_nearest(source, sw, sh, picture, dw, dh));
  return picture;
}

// Holds the section for the whole test, as the program does while it publishes, and starts each
// test from a section that has never been written.
class Frames : public testing::Test {
 protected:
  void SetUp() override {
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(vcam::kSectionSize), L"Global\\VeilcasterCameraFrames");
    ASSERT_NE(mapping_, nullptr);
    view_ = static_cast<std::byte*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, vcam::kSectionSize));
    ASSERT_NE(view_, nullptr);
    std::memset(view_, 0, vcam::kHeaderSize);
  }
  void TearDown() override {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
  }

  template <class T>
  T header_field(std::size_t offset) const {
    T value;
    std::memcpy(&value, view_ + offset, sizeof(T));
    return value;
  }

  // One sample requested now and waited for.
  static std::vector<std::uint8_t> serve(RunningCamera& camera) {
    EXPECT_EQ(camera.stream->RequestSample(nullptr), S_OK);
    std::optional<Sample> sample = next_sample(camera.stream.get());
    EXPECT_TRUE(sample);
    return sample ? std::move(sample->bytes) : std::vector<std::uint8_t>{};
  }

  static void publish(const std::wstring& arguments) {
    ASSERT_EQ(run_frame_writer(arguments), 0u) << arguments.c_str();
  }

 private:
  HANDLE mapping_ = nullptr;
  std::byte* view_ = nullptr;
};

TEST_F(Frames, BlackBeforeAnyFrameThenThePublishedFrameExactly) {
  RunningCamera camera(video_type(1920, 1080, std::pair{60u, 1u}).get());
  EXPECT_EQ(serve(camera), black(1920, 1080));
  EXPECT_EQ(header_field<std::uint32_t>(0), vcam::kSharedFrameMagic);
  EXPECT_EQ(header_field<std::uint32_t>(4), vcam::kSharedFrameVersion);
  EXPECT_EQ(header_field<std::uint32_t>(8), 1920u);
  EXPECT_EQ(header_field<std::uint32_t>(12), 1080u);

  publish(L"frame 1920 1080 1");
  EXPECT_EQ(serve(camera), test_pattern(1920, 1080, 1));
  const std::uint64_t read_at = header_field<std::uint64_t>(40);
  EXPECT_LE(read_at, vcam::unix_millis());
  EXPECT_GT(read_at + 5000, vcam::unix_millis());

  publish(L"frame 1920 1080 2");  // the next frame, in the other slot
  EXPECT_EQ(serve(camera), test_pattern(1920, 1080, 2));
}

TEST_F(Frames, OtherSizesAreScaledToTheStream) {
  // The expected pictures are made first: a frame counts as stale 1.5 s after it was written, and
  // drawing a 4K pattern on a loaded machine can take that long.
  const auto from_720p = scaled(test_pattern(1280, 720, 3), 1280, 720, 1920, 1080);
  const auto from_2160p = scaled(test_pattern(3840, 2160, 4), 3840, 2160, 1920, 1080);
  RunningCamera camera(video_type(1920, 1080, std::pair{60u, 1u}).get());
  publish(L"frame 1280 720 3");
  EXPECT_EQ(serve(camera), from_720p);
  publish(L"frame 3840 2160 4");
  EXPECT_EQ(serve(camera), from_2160p);
}

TEST_F(Frames, UntrustedFrameSizesAreNeverReadAndThePreviousPictureStays) {
  RunningCamera camera(video_type(640, 360, std::pair{60u, 1u}).get());
  publish(L"frame 1280 720 5");
  const std::vector<std::uint8_t> previous = scaled(test_pattern(1280, 720, 5), 1280, 720, 640, 360);
  ASSERT_EQ(serve(camera), previous);

  for (const wchar_t* hostile : {L"frame 1281 720 6", L"frame 1280 719 6", L"frame 0 1080 6", L"size 3841 2160",
                                 L"size 1920 2161", L"size 1920 1"}) {
    publish(hostile);
    EXPECT_EQ(serve(camera), previous) << hostile;
  }
}

TEST_F(Frames, BlackAgainOnceTheWriterHasStoppedForASecondAndAHalf) {
  RunningCamera camera(video_type(640, 360, std::pair{60u, 1u}).get());
  publish(L"frame 640 360 7");
  ASSERT_EQ(serve(camera), test_pattern(640, 360, 7));
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(serve(camera), black(640, 360));
}

TEST_F(Frames, ARestartKeepsTheFrameAndRecordsTheNewSize) {
  const auto published = test_pattern(1920, 1080, 8);  // made before the frame's 1.5 s begin
  const auto after_restart = scaled(published, 1920, 1080, 1280, 720);
  RunningCamera camera(video_type(1920, 1080, std::pair{60u, 1u}).get());
  publish(L"frame 1920 1080 8");
  ASSERT_EQ(serve(camera), published);
  const std::uint64_t sequence = header_field<std::uint64_t>(24);

  camera.stream = start_and_take_stream(camera.source.get(), video_type(1280, 720, std::pair{30u, 1u}).get());
  ASSERT_TRUE(camera.stream);
  EXPECT_EQ(serve(camera), after_restart);
  EXPECT_EQ(header_field<std::uint64_t>(24), sequence);
  EXPECT_EQ(header_field<std::uint32_t>(8), 1280u);
  EXPECT_EQ(header_field<std::uint32_t>(12), 720u);
}

TEST(FramesWithoutSection, AStreamWhoseSectionCannotBeSetUpServesBlack) {
  // Another kind of object holds the section's name, so creating the section fails. Frame threads
  // of earlier tests may still be closing their handles: wait until the name is free.
  HANDLE squatter = nullptr;
  for (int attempt = 0; attempt < 200 && squatter == nullptr; ++attempt) {
    squatter = CreateMutexW(nullptr, FALSE, L"Global\\VeilcasterCameraFrames");
    if (squatter == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(squatter, nullptr) << GetLastError();

  {
    RunningCamera camera(video_type(640, 360, std::pair{60u, 1u}).get());
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(camera.stream->RequestSample(nullptr), S_OK);
      const std::optional<Sample> sample = next_sample(camera.stream.get());
      ASSERT_TRUE(sample) << i;
      EXPECT_EQ(sample->bytes, black(640, 360)) << i;
    }
    EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"Global\\VeilcasterCameraFrames"), nullptr);  // none was made
  }
  CloseHandle(squatter);
}

}  // namespace
}  // namespace veilcaster::camera::test
