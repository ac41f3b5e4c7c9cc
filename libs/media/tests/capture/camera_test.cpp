/*
 * Checks how a camera is named, how its format is chosen, and how a started camera turns driver
 * pictures into frames on a channel. The first two are plain tables of input and expected result.
 * The start_camera tests run against a fake driver whose devices share one record with the test:
 * the test fills in formats, pictures and failures before the start, and reads back what was done
 * to the camera. Pictures are taken on another thread, so the tests wait on the channel or poll an
 * atomic flag before they check the outcome.
 */
#include "veilcaster/media/camera.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "eventually.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::media {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

TEST(CameraSelector, ReadsIndexOrIdentifier) {
  struct Case {
    std::string_view text;
    CameraSelector expected;
  };
  // Text counts as an index only if everything after "index:" is a number that fits 32 bits; a
  // leading plus is allowed. Otherwise the whole text, prefix included, becomes the identifier.
  // "id:" is cut off, even if nothing follows it.
  const Case cases[] = {
      {"index:0", std::uint32_t{0}},
      {"index:+3", std::uint32_t{3}},
      {"index:4294967295", std::uint32_t{4294967295u}},
      {"index:4294967296", std::string("index:4294967296")},  // overflow
      {"index:-1", std::string("index:-1")},
      {"index:x", std::string("index:x")},
      {"index:", std::string("index:")},
      {"index:+", std::string("index:+")},
      {"index:3 ", std::string("index:3 ")},
      {"id:", std::string("")},
      {"id:/dev/video0", std::string("/dev/video0")},
      {"/dev/video2", std::string("/dev/video2")},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_camera_selector(c.text), c.expected) << c.text;
}

// Width decides before height, not the pixel count: 1920 × 1200 beats 1600 × 1600 although it has
// fewer pixels. The largest size is fixed over all offered formats, grey included, before grey is
// ruled out. So grey alone at 1920 × 1080 gives no format, with no step down to the YUYV at 640 ×
// 480.
TEST(CameraFormatChoice, LargestSizeThenHighestRateAmongAskedFormats) {
  using enum CameraPixelFormat;
  struct Case {
    const char* name;
    std::vector<CameraFormat> offered;
    std::optional<CameraFormat> expected;
  };
  const Case cases[] = {
      {"width before height",
       {{1280, 720, 30, Yuyv}, {1920, 1080, 5, Yuyv}, {1920, 1200, 5, Mjpeg}, {1600, 1600, 30, Mjpeg}},
       CameraFormat{1920, 1200, 5, Mjpeg}},
      {"highest rate at the largest size",
       {{1920, 1080, 5, Yuyv}, {1920, 1080, 30, Mjpeg}, {1920, 1080, 60, Nv12}, {640, 480, 120, Yuyv}},
       CameraFormat{1920, 1080, 60, Nv12}},
      {"grey is never asked for", {{640, 480, 30, RawBgr}, {640, 480, 60, Gray}}, CameraFormat{640, 480, 30, RawBgr}},
      {"only grey at the largest size", {{1920, 1080, 30, Gray}, {640, 480, 30, Yuyv}}, std::nullopt},
      {"the first offered wins a tie",
       {{800, 600, 30, RawRgb}, {800, 600, 30, Mjpeg}},
       CameraFormat{800, 600, 30, RawRgb}},
      {"nothing offered", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_camera_format(c.offered), c.expected) << c.name;
}

// A camera that hands out the pictures it was given, and records what was done to it.
struct FakeCamera {
  // Held by next_frame while it takes from pictures and replaces current. The tests queue their
  // pictures before start_camera, so they do not lock it.
  std::mutex mutex;
  std::vector<CameraFormat> formats;
  std::deque<std::pair<CameraFrame, Bytes>> pictures;
  // Stays empty until start is called, which lets a test show that a camera was opened but never
  // started.
  std::optional<CameraFormat> started;
  std::atomic<bool> stopped{false};
  std::atomic<int> frames_taken{0};
  std::atomic<int> throws_left{0};  // next_frame calls that throw before pictures come
  // Keeps the bytes of the picture handed out last, so that they outlive the next_frame call; the
  // next picture replaces them.
  Bytes current;
};

// Holds the record by shared pointer, so a test can still read it after the device has been
// destroyed.
class FakeDevice final : public CameraDevice {
 public:
  explicit FakeDevice(std::shared_ptr<FakeCamera> camera) : camera_(std::move(camera)) {}
  std::vector<CameraFormat> formats() override { return camera_->formats; }
  core::Status start(const CameraFormat& format) override {
    camera_->started = format;
    return {};
  }
  core::Result<std::optional<CameraFrame>> next_frame(core::Duration timeout) override {
    std::lock_guard lock(camera_->mutex);
    // fetch_sub returns the value before the subtraction: with throws_left at 1 the first call
    // throws, and later calls see 0 or less and go on. The throw comes before the queue is
    // touched, so no picture is lost.
    if (camera_->throws_left.fetch_sub(1) > 0) throw std::runtime_error("Treiber kaputt");
    if (camera_->pictures.empty()) {
      // An empty queue is a success without a picture, not an error. The short sleep keeps a
      // caller that asks again at once from spinning.
      std::this_thread::sleep_for(std::min<core::Duration>(timeout, 5ms));
      return std::optional<CameraFrame>{};
    }
    // The pair is moved into locals before pop_front destroys the queue's element.
    auto [frame, bytes] = std::move(camera_->pictures.front());
    camera_->pictures.pop_front();
    camera_->current = std::move(bytes);
    frame.bytes = camera_->current;
    ++camera_->frames_taken;
    return std::optional<CameraFrame>(frame);
  }
  void stop() override { camera_->stopped = true; }

 private:
  std::shared_ptr<FakeCamera> camera_;
};

class FakeDriver final : public CameraDriver {
 public:
  // Made with the driver rather than in open, so a test can fill it beforehand. Every device this
  // driver opens shares it.
  std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
  core::Duration open_delay{0};
  std::optional<std::string> open_error;
  bool open_throws = false;
  CameraSelector opened_with;

  core::Result<std::vector<CameraInfo>> list() override { return std::vector<CameraInfo>{}; }
  core::Result<std::unique_ptr<CameraDevice>> open(const CameraSelector& selector) override {
    // The delay comes first, so a slow open records its selector and fails or succeeds only after
    // the wait. If both failures are set, open_error wins over open_throws.
    std::this_thread::sleep_for(open_delay);
    opened_with = selector;
    if (open_error) return core::fail(*open_error);
    if (open_throws) throw std::system_error(std::make_error_code(std::errc::io_error), "öffnen");
    return std::unique_ptr<CameraDevice>(std::make_unique<FakeDevice>(camera));
  }
};

using testing::eventually;

// The limit is how long start_camera waits for the open. The 5 s default leaves room for a slow
// machine; the slow-open test passes a short one.
CameraOptions options_for(const std::shared_ptr<FakeDriver>& driver, core::Duration limit = 5s) {
  return CameraOptions{driver, limit, 10ms, 1ms};
}

TEST(StartCamera, DeliversConvertedPicturesAndSkipsBrokenOnes) {
  core::CapturedLog log;
  auto driver = std::make_shared<FakeDriver>();
  driver->camera->formats = {{640, 480, 30, CameraPixelFormat::Yuyv},
                             {2, 1, 30, CameraPixelFormat::Gray},
                             {2, 1, 15, CameraPixelFormat::Yuyv},
                             {640, 480, 60, CameraPixelFormat::Yuyv}};
  // Two YUYV pixels need 4 bytes, so these 2 fail to convert. The picture is queued first, so by
  // the time the good one arrives, the failure has already been met and logged.
  driver->camera->pictures.push_back({CameraFrame{2, 1, CameraPixelFormat::Yuyv, {}}, Bytes{16, 128}});  // short
  // The bytes are Y0, U, Y1, V: luma 235 becomes 254 and luma 16 becomes 0, which gives the eight
  // RGBA bytes expected below.
  driver->camera->pictures.push_back({CameraFrame{2, 1, CameraPixelFormat::Yuyv, {}}, Bytes{235, 128, 16, 128}});
  auto [sink, frames] = make_frame_channel();

  auto handle = start_camera("index:+2", sink, options_for(driver));
  ASSERT_TRUE(handle) << handle.error().full();
  EXPECT_EQ(handle->kind(), CaptureHandle::Kind::Camera);
  EXPECT_EQ(driver->opened_with, CameraSelector(std::uint32_t{2}));
  // Both 640 × 480 formats beat the 2 × 1 ones on size, then 60 beats 30. The queued pictures are
  // still 2 × 1, and the delivered frame has the picture's width, not the format's.
  EXPECT_EQ(driver->camera->started, (CameraFormat{640, 480, 60, CameraPixelFormat::Yuyv}));

  auto delivered = frames.recv_until(std::chrono::steady_clock::now() + 5s);
  ASSERT_TRUE(delivered);
  const Frame& frame = *delivered->frame;
  EXPECT_EQ(frame.format(), PixelFormat::Rgba);
  EXPECT_EQ(frame.width(), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>(frame.data().begin(), frame.data().end()),
            (Bytes{254, 254, 254, 255, 0, 0, 0, 255}));
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Kamerabild: YUYV zu kurz"), 1u);
  EXPECT_EQ(log.count(core::LogLevel::Info, "Kamera läuft: 640x480 @ 60 FPS"), 1u);
  EXPECT_FALSE(frames.try_recv());  // the short picture made no frame

  handle->release();
  // The stop may come after release has returned, so the flag is polled rather than read once.
  EXPECT_TRUE(eventually([&] { return driver->camera->stopped.load(); }));
}

TEST(StartCamera, AnExceptionFromTheDriverIsAFailedFrameOrAFailedOpen) {
  core::CapturedLog log;
  auto driver = std::make_shared<FakeDriver>();
  driver->camera->formats = {{2, 1, 30, CameraPixelFormat::Yuyv}};
  // One call throws, then the queued picture comes. Its arrival proves that the capture went on
  // after the exception.
  driver->camera->throws_left = 1;
  driver->camera->pictures.push_back({CameraFrame{2, 1, CameraPixelFormat::Yuyv, {}}, Bytes{235, 128, 16, 128}});
  auto [sink, frames] = make_frame_channel();
  auto handle = start_camera("index:0", sink, options_for(driver));
  ASSERT_TRUE(handle) << handle.error().full();
  EXPECT_TRUE(frames.recv_until(std::chrono::steady_clock::now() + 5s)) << "the camera thread ended";
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Kamerabild: Treiber kaputt"), 1u);
  handle->release();
  EXPECT_TRUE(eventually([&] { return driver->camera->stopped.load(); }));

  auto throwing = std::make_shared<FakeDriver>();
  throwing->open_throws = true;
  auto failed = start_camera("index:0", sink, options_for(throwing));
  ASSERT_FALSE(failed);
  // Only the start is compared, because the system's own text for the error code follows it and
  // differs between platforms.
  EXPECT_TRUE(failed.error().full().starts_with("Kamera: öffnen")) << failed.error().full();
}

TEST(StartCamera, OpenFailuresAreReportedWithTheirReason) {
  auto driver = std::make_shared<FakeDriver>();
  driver->open_error = "Gerät belegt";
  auto [sink, frames] = make_frame_channel();
  auto failed = start_camera("id:cam", sink, options_for(driver));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(), "Kamera: Gerät belegt");
  EXPECT_EQ(driver->opened_with, CameraSelector(std::string("cam")));

  auto grey_only = std::make_shared<FakeDriver>();
  // Grey is never chosen, so the open itself succeeds but start_camera fails before it starts the
  // device.
  grey_only->camera->formats = {{640, 480, 30, CameraPixelFormat::Gray}};
  auto no_format = start_camera("id:cam", sink, options_for(grey_only));
  ASSERT_FALSE(no_format);
  EXPECT_TRUE(no_format.error().message().starts_with("Kamera: ")) << no_format.error().full();
  EXPECT_FALSE(grey_only->camera->started);
}

TEST(StartCamera, ASlowOpenEndsTheWaitAndTheLateCameraIsClosedUnused) {
  auto driver = std::make_shared<FakeDriver>();
  // The open takes 300 ms against a limit of 50 ms. Returning within 290 ms shows that
  // start_camera gave up on its own and did not wait for the driver.
  driver->open_delay = 300ms;
  driver->camera->formats = {{2, 1, 30, CameraPixelFormat::Yuyv}};
  driver->camera->pictures.push_back({CameraFrame{2, 1, CameraPixelFormat::Yuyv, {}}, Bytes{235, 128, 16, 128}});
  auto [sink, frames] = make_frame_channel();

  const auto before = std::chrono::steady_clock::now();
  auto late = start_camera("index:0", sink, options_for(driver, 50ms));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().full(), "Kamera öffnet nicht");
  EXPECT_LT(std::chrono::steady_clock::now() - before, 290ms);

  // This wait has to come first: until the late camera has been opened and stopped, the two checks
  // below would hold without proving anything. A picture is queued, so a count of 0 means that it
  // was left untouched.
  EXPECT_TRUE(eventually([&] { return driver->camera->stopped.load(); }));
  EXPECT_EQ(driver->camera->frames_taken.load(), 0);
  EXPECT_FALSE(frames.try_recv());
}

}  // namespace
}  // namespace veilcaster::media
