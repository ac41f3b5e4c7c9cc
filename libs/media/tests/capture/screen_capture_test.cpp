// The portable display and window capture logic, against fakes of the platform layer.

#include "veilcaster/media/screen_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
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

using testing::eventually;

// Waits until every capture thread holding the channel's sender has ended (the test gave its own
// sender away), so that nothing outlives the clock the test lent it.
bool threads_ended(core::Receiver<CapturedFrame>& frames) {
  return eventually([&] {
    while (true) {
      auto next = frames.try_recv();
      if (!next) return next.error() == core::RecvError::Disconnected;
    }
  });
}

TEST(RepackRows, DropsRowPaddingAndNeverReadsPastTheBuffer) {
  Bytes padded(4480);
  for (std::size_t i = 0; i < padded.size(); ++i) padded[i] = static_cast<std::uint8_t>(i % 448 < 400 ? i / 448 : 0xEE);
  const Bytes packed = repack_rows(padded, 100, 10, 448);
  ASSERT_EQ(packed.size(), 4000u);
  for (std::size_t i = 0; i < packed.size(); ++i) ASSERT_EQ(packed[i], i / 400) << i;

  EXPECT_EQ(repack_rows(Bytes(4000, 7), 100, 10, 400), Bytes(4000, 7));     // no padding: as it is
  EXPECT_EQ(repack_rows(Bytes(4479, 1), 100, 10, 448).size(), 4000u);      // the last row needs no padding
  EXPECT_EQ(repack_rows(Bytes(4000, 1), 100, 10, 448).size(), 3600u);      // short: whole rows only
  EXPECT_TRUE(repack_rows(Bytes(64, 1), 100, 0, 448).size() == 64);        // height 0: nothing to divide
  EXPECT_TRUE(repack_rows(Bytes{}, 0, 0, 0).empty());
}

// A library with one monitor and one window, whose images can be made to fail.
class FakeLibrary final : public ScreenLibrary {
 public:
  std::atomic<int> image_calls{0};
  std::atomic<bool> fail_images{false};
  std::atomic<int> throws_left{0};  // image calls that throw first
  int block_after = -1;  // image calls after which the next call waits until released
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;

  core::Result<std::vector<MonitorInfo>> monitors() override {
    MonitorInfo monitor;
    monitor.id = 7;
    return std::vector<MonitorInfo>{monitor};
  }
  core::Result<RgbaPicture> monitor_image(std::uint32_t) override { return image(); }
  core::Result<std::vector<WindowInfo>> windows() override {
    WindowInfo window;
    window.id = 42;
    window.app = "App";
    window.title = "Titel";
    return std::vector<WindowInfo>{window};
  }
  core::Result<RgbaPicture> window_image(std::uint32_t) override { return image(); }

  void release() {
    std::lock_guard lock(mutex);
    released = true;
    released_cv.notify_all();
  }

 private:
  core::Result<RgbaPicture> image() {
    if (++image_calls == block_after) {
      std::unique_lock lock(mutex);
      released_cv.wait(lock, [&] { return released; });
    }
    if (throws_left.fetch_sub(1) > 0) throw std::bad_alloc();
    if (fail_images) return core::fail("kaputt");
    return RgbaPicture{1, 1, Bytes{1, 2, 3, 255}};
  }
};

// Duplications that open after a delay, and whose acquire fails a given number of times.
class FakeDuplication final : public Duplication {
 public:
  FakeDuplication(std::atomic<int>& failures_left, std::atomic<int>& reads, std::atomic<int>* throws = nullptr)
      : failures_left_(failures_left), reads_(reads), throws_(throws) {}
  core::Result<bool> acquire(core::Duration) override {
    if (throws_ && throws_->fetch_sub(1) > 0) throw std::runtime_error("Zugriff verloren");
    if (failures_left_.fetch_sub(1) > 0) return core::fail("Zugriff verloren");
    std::this_thread::sleep_for(1ms);
    return std::exchange(first_, false);
  }
  core::Result<std::optional<StridedPicture>> read() override {
    ++reads_;
    return std::optional<StridedPicture>(StridedPicture{1, 1, 8, Bytes{9, 8, 7, 255, 0, 0, 0, 0}});
  }

 private:
  std::atomic<int>& failures_left_;
  std::atomic<int>& reads_;
  std::atomic<int>* throws_;
  bool first_ = true;
};

class FakeOpener final : public DuplicationOpener {
 public:
  core::Duration delay{0};
  std::optional<std::string> error;
  std::atomic<int> opens{0};
  std::atomic<int> failures_left{0};
  std::atomic<int> reads{0};
  std::atomic<int> throws_left{0};  // acquire calls that throw first

  core::Result<std::unique_ptr<Duplication>> open(std::uint32_t) override {
    std::this_thread::sleep_for(delay);
    ++opens;
    if (error) return core::fail(*error);
    return std::unique_ptr<Duplication>(std::make_unique<FakeDuplication>(failures_left, reads, &throws_left));
  }
};

const core::SourceId kDisplay{core::SourceId::Display{7}};

TEST(StartScreenCapture, ALateDuplicationFallsBackToSingleImagesAndDeliversNothing) {
  core::CapturedLog log;
  auto library = std::make_shared<FakeLibrary>();
  auto opener = std::make_shared<FakeOpener>();
  opener->delay = 200ms;
  auto channel = make_frame_channel();
  auto handle = start_screen_capture(kDisplay, CaptureRequest{0, 0, 30}, channel.sink,
                                     ScreenCaptureOptions{library, opener, 20ms, nullptr});
  ASSERT_TRUE(handle) << handle.error().full();
  EXPECT_EQ(log.count(core::LogLevel::Warn, "DXGI-Aufnahme nicht verfügbar (DXGI startet nicht: "), 1u);

  auto frame = channel.receiver.recv_until(std::chrono::steady_clock::now() + 5s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->frame->format(), PixelFormat::Rgba);  // from the single images
  EXPECT_TRUE(eventually([&] { return opener->opens.load() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(opener->reads.load(), 0);  // the late duplication never read a picture
  EXPECT_EQ(log.count(core::LogLevel::Info, "Bildschirmaufnahme (DXGI) läuft"), 0u);
}

TEST(StartScreenCapture, AFailedDuplicationNamesItsCauseAndAMissingDisplayFails) {
  core::CapturedLog log;
  auto library = std::make_shared<FakeLibrary>();
  auto opener = std::make_shared<FakeOpener>();
  opener->error = "kein DAMAGE";
  auto channel = make_frame_channel();
  auto gone = start_screen_capture(core::SourceId{core::SourceId::Display{8}}, CaptureRequest{0, 0, 30}, channel.sink,
                                   ScreenCaptureOptions{library, opener, 5s, nullptr});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().full(), "Bildschirm nicht mehr verfügbar");
  EXPECT_EQ(log.count(core::LogLevel::Warn, "DXGI-Aufnahme nicht verfügbar (kein DAMAGE)"), 1u);

  auto other = start_screen_capture(core::SourceId{core::SourceId::TestPattern{}}, CaptureRequest{0, 0, 30},
                                    channel.sink, ScreenCaptureOptions{library, opener, 5s, nullptr});
  EXPECT_FALSE(other);
}

TEST(StartScreenCapture, DuplicationFailuresAreLoggedOnTheFirstAndEveryFiftiethAndReopenEachTime) {
  core::CapturedLog log;
  core::ManualClock clock;
  auto opener = std::make_shared<FakeOpener>();
  opener->failures_left = 120;
  auto channel = make_frame_channel();
  auto handle = start_screen_capture(kDisplay, CaptureRequest{0, 0, 30}, std::move(channel.sink),
                                     ScreenCaptureOptions{std::make_shared<FakeLibrary>(), opener, 5s, &clock});
  ASSERT_TRUE(handle) << handle.error().full();
  auto frame = channel.receiver.recv_until(std::chrono::steady_clock::now() + 5s);
  ASSERT_TRUE(frame);  // delivered once the failures are over
  EXPECT_EQ(frame->frame->format(), PixelFormat::Bgra);
  EXPECT_EQ(std::vector<std::uint8_t>(frame->frame->data().begin(), frame->frame->data().end()), (Bytes{9, 8, 7, 255}));
  EXPECT_EQ(log.count(core::LogLevel::Warn, "DXGI: Zugriff verloren – öffne neu"), 3u);  // 1st, 50th, 100th
  EXPECT_EQ(opener->opens.load(), 121);  // the first open and one reopen per failure
  EXPECT_GE(clock.sleeps(), 120);        // 100 ms before each reopen
  handle->release();
  EXPECT_TRUE(threads_ended(channel.receiver));
}

// An exception while grabbing is one failed grab, logged like the others; the capture goes on.
TEST(StartScreenCapture, AnExceptionWhileGrabbingIsOneFailedGrab) {
  struct Case {
    const char* name;
    core::SourceId source;
    std::string_view logged;
  };
  const Case cases[] = {
      {"single images", core::SourceId{core::SourceId::Window{42, "App", "Titel"}}, "Aufnahme: std::bad_alloc"},
      {"duplication", kDisplay, "DXGI: Zugriff verloren – öffne neu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::CapturedLog log;
    core::ManualClock clock;
    auto library = std::make_shared<FakeLibrary>();
    library->throws_left = 1;
    auto opener = std::make_shared<FakeOpener>();
    opener->throws_left = 1;
    auto channel = make_frame_channel();
    auto handle = start_screen_capture(c.source, CaptureRequest{0, 0, 30}, std::move(channel.sink),
                                       ScreenCaptureOptions{library, opener, 5s, &clock});
    ASSERT_TRUE(handle) << handle.error().full();
    EXPECT_TRUE(channel.receiver.recv_until(std::chrono::steady_clock::now() + 5s)) << "the capture thread ended";
    EXPECT_EQ(log.count(core::LogLevel::Warn, c.logged), 1u);
    handle->release();
    ASSERT_TRUE(threads_ended(channel.receiver));  // they use this case's clock
  }
}

TEST(StartScreenCapture, SingleImageFailuresAreLoggedOnTheFirstAndEveryHundredth) {
  core::CapturedLog log;
  core::ManualClock clock;
  auto library = std::make_shared<FakeLibrary>();
  library->fail_images = true;
  library->block_after = 250;
  auto channel = make_frame_channel();
  auto handle = start_screen_capture(core::SourceId{core::SourceId::Window{1, "App", "Titel"}},
                                     CaptureRequest{0, 0, 60}, std::move(channel.sink),
                                     ScreenCaptureOptions{library, nullptr, 5s, &clock});
  ASSERT_TRUE(handle) << handle.error().full();
  ASSERT_TRUE(eventually([&] { return library->image_calls.load() == 250; }));
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Aufnahme: kaputt"), 3u);  // 1st, 100th, 200th
  handle->release();
  library->release();
  EXPECT_TRUE(threads_ended(channel.receiver));
}

// A window whose images keep failing (it was closed) is the capture's trouble once a second of
// failures has passed; the next image taken clears it. The fake clock runs at every pacing sleep.
TEST(StartScreenCapture, ImagesFailingForASecondAreReportedAndTheNextImageClearsThem) {
  core::CapturedLog log;
  core::ManualClock clock;
  auto library = std::make_shared<FakeLibrary>();
  library->fail_images = true;
  auto channel = make_frame_channel();
  auto handle = start_screen_capture(core::SourceId{core::SourceId::Window{42, "App", "Titel"}},
                                     CaptureRequest{0, 0, 60}, std::move(channel.sink),
                                     ScreenCaptureOptions{library, nullptr, 5s, &clock});
  ASSERT_TRUE(handle) << handle.error().full();
  ASSERT_TRUE(eventually([&] { return handle->trouble().has_value(); }));
  EXPECT_GT(library->image_calls.load(), 60) << "reported before a second of failed images at 60 fps";
  EXPECT_EQ(handle->trouble(), "kaputt");

  library->fail_images = false;
  EXPECT_TRUE(eventually([&] { return !handle->trouble().has_value(); }));
  handle->release();
  EXPECT_FALSE(handle->trouble()) << "a released handle reports nothing";
  EXPECT_TRUE(threads_ended(channel.receiver));
}

}  // namespace
}  // namespace veilcaster::media
