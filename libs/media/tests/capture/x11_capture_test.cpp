// Display and window capture against a real X server of the test's own.

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "test_x_server.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/media/screen_capture.hpp"

namespace veilcaster::media {
namespace {

using namespace std::chrono_literals;
using testing::Colour;
using testing::TestWindow;
using Pixel = std::array<std::uint8_t, 4>;

// Red, blue and green each have three different channel values, so a frame with red and blue
// swapped fails the comparison. Grey has equal channels and can't show a swap.
constexpr Colour kRed{220, 20, 30};
constexpr Colour kBlue{10, 40, 200};
constexpr Colour kGreen{30, 200, 60};
constexpr Colour kGrey{90, 90, 90};

class X11Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without an X server
    // reports skipped tests and not failed ones.
    if (!testing::ensure_test_x_server()) GTEST_SKIP() << "no X server for the capture tests";
  }

  // The pixel at (x, y) as red, green, blue, alpha, whatever the frame's byte order.
  static Pixel rgba_at(const Frame& frame, std::uint32_t x, std::uint32_t y) {
    // Rows are taken as packed, four bytes per pixel with no padding: (199, 50) in a frame 200
    // wide starts at byte (50 * 200 + 199) * 4 = 40796. The coordinates must lie inside the frame,
    // as subspan doesn't check them.
    const auto p = frame.data().subspan((std::size_t(y) * frame.width() + x) * 4, 4);
    if (frame.format() == PixelFormat::Bgra) return {p[2], p[1], p[0], p[3]};
    return {p[0], p[1], p[2], p[3]};
  }
  // Captured pixels must come with full alpha, so a capture that leaves the fourth byte at 0 fails
  // every colour check.
  static Pixel opaque(Colour c) { return {c.red, c.green, c.blue, 255}; }

  // Each test gets a new fixture and so an empty channel. Captures within one test share it, which
  // is why the loops below drain it between cases.
  FrameChannel channel = make_frame_channel();

  // Returns nullopt both on a timeout and when no sender is left. The long default is only an
  // upper bound for a frame that must come; short waits serve to show that none comes.
  std::optional<CapturedFrame> next_frame(core::Duration wait = 5s) {
    auto received = channel.receiver.recv_until(std::chrono::steady_clock::now() + wait);
    if (!received) return std::nullopt;
    return std::move(*received);
  }
};

TEST_F(X11Capture, AWindowIsCapturedThroughCompositeEvenWhenCovered) {
  TestWindow window(testing::window_spec(40, 30, 200, 100, kRed, kBlue).named("Painter", "Leinwand"));
  // The cover spans x 20 to 140 and y 20 to 170, which hides exactly the red half of the painter
  // window (x 40 to 140). A grab of the visible screen would give green there.
  TestWindow cover(testing::window_spec(20, 20, 120, 150, kGreen, kGreen));

  const core::SourceId::Window exact{window.id(), "Painter", "Leinwand"};
  const core::SourceId::Window successor{0x7fffffu, "Painter", "Leinwand"};  // the old id is gone
  // Both queries must give the same picture: the first finds the window by its id, the second by
  // the two names once the id matches nothing.
  for (const auto& query : {exact, successor}) {
    auto handle = start_screen_capture(core::SourceId{query}, CaptureRequest{0, 0, 30}, channel.sink);
    ASSERT_TRUE(handle) << handle.error().full();
    auto captured = next_frame();
    ASSERT_TRUE(captured);
    const Frame& frame = *captured->frame;
    EXPECT_EQ(frame.format(), PixelFormat::Rgba);
    EXPECT_EQ(frame.width(), 200u);
    EXPECT_EQ(frame.height(), 100u);
    EXPECT_EQ(rgba_at(frame, 5, 5), opaque(kRed));  // under the covering window
    EXPECT_EQ(rgba_at(frame, 99, 99), opaque(kRed));
    EXPECT_EQ(rgba_at(frame, 100, 0), opaque(kBlue));
    EXPECT_EQ(rgba_at(frame, 199, 50), opaque(kBlue));
    handle->release();
    // Both cases expect identical pixels, so a frame left in the queue by the first capture could
    // make the second pass without having captured anything.
    while (channel.receiver.try_recv()) {
    }
  }

  // With a dead id one matching name is not enough: the second differs, so the start itself fails
  // and no capture runs.
  auto missing = start_screen_capture(core::SourceId{core::SourceId::Window{0x7fffffu, "Painter", "Other"}},
                                      CaptureRequest{0, 0, 30}, channel.sink);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "Fenster nicht mehr verfügbar");
}

TEST_F(X11Capture, AMonitorRectangleIsGrabbedByEitherMethod) {
  TestWindow window(testing::window_spec(300, 200, 160, 90, kRed, kBlue));
  // The monitor has the window's exact rectangle, so frame coordinates are window coordinates and
  // the colours meet between columns 79 and 80.
  const std::uint32_t monitor = testing::add_monitor("VC-LEFT", 300, 200, 160, 90);
  struct Case {
    const char* method;
    std::shared_ptr<DuplicationOpener> duplication;
    PixelFormat format;
  };
  // The pixel format tells which method really ran: change-driven frames are Bgra, single images
  // Rgba. Passing no opener forces the second method.
  const Case cases[] = {{"change-driven", x11_duplication_opener(), PixelFormat::Bgra},
                        {"single images", nullptr, PixelFormat::Rgba}};
  for (const Case& c : cases) {
    auto handle = start_screen_capture(core::SourceId{core::SourceId::Display{monitor}}, CaptureRequest{0, 0, 30},
                                       channel.sink, ScreenCaptureOptions{nullptr, c.duplication});
    ASSERT_TRUE(handle) << c.method << ": " << handle.error().full();
    auto captured = next_frame();
    ASSERT_TRUE(captured) << c.method;
    const Frame& frame = *captured->frame;
    EXPECT_EQ(frame.format(), c.format) << c.method;
    EXPECT_EQ(frame.width(), 160u);
    EXPECT_EQ(frame.height(), 90u);
    EXPECT_EQ(rgba_at(frame, 0, 0), opaque(kRed)) << c.method;
    EXPECT_EQ(rgba_at(frame, 79, 89), opaque(kRed)) << c.method;
    EXPECT_EQ(rgba_at(frame, 80, 0), opaque(kBlue)) << c.method;
    EXPECT_EQ(rgba_at(frame, 159, 89), opaque(kBlue)) << c.method;
    handle->release();
    while (channel.receiver.try_recv()) {
    }
  }
  testing::remove_monitor(monitor);
}

TEST_F(X11Capture, ChangeDrivenCaptureDeliversOnlyWhenItsMonitorChanges) {
  TestWindow inside(testing::window_spec(0, 400, 100, 100, kGrey, kGrey));
  // This window starts at x 800, well beyond the monitor's 100 columns, while the other one fills
  // the monitor completely.
  TestWindow outside(testing::window_spec(800, 400, 100, 100, kGrey, kGrey));
  const std::uint32_t monitor = testing::add_monitor("VC-DAMAGE", 0, 400, 100, 100);
  // The log has to exist before the capture starts, because the line counted below is written
  // during the start.
  core::CapturedLog log;
  auto handle = start_screen_capture(core::SourceId{core::SourceId::Display{monitor}}, CaptureRequest{0, 0, 60},
                                     channel.sink);
  ASSERT_TRUE(handle) << handle.error().full();
  // The first picture comes without any change on the monitor. It must be taken here, or the
  // checks for silence would find it.
  auto first = next_frame();
  ASSERT_TRUE(first);
  EXPECT_EQ(log.count(core::LogLevel::Info, "Bildschirmaufnahme (DXGI) läuft, 60 fps"), 1u);
  EXPECT_EQ(rgba_at(*first->frame, 50, 50), opaque(kGrey));

  // Nothing changes on the monitor: the pointer moving over it, a window beside it repainted.
  testing::move_pointer(50, 450);
  testing::move_pointer(60, 470);
  // At 60 fps 400 ms are about 24 frame intervals, so a capture that sent frames by the clock
  // would be noticed.
  EXPECT_FALSE(next_frame(400ms)) << "pointer";
  outside.fill(kGreen);
  EXPECT_FALSE(next_frame(400ms)) << "outside";

  // Taken before the repaint, so that the capture time of the blue frame can be shown not to lie
  // before it.
  const auto before = std::chrono::steady_clock::now();
  inside.fill(kBlue);
  // A change reported late for the pointer may still bring the old picture first on a busy
  // machine; the repainted one must follow.
  std::optional<CapturedFrame> changed;
  // Up to three waits of 5 s each. A timeout empties the variable and the loop goes on, so the
  // assertion below fails only if the last wait brought nothing.
  for (int i = 0; i < 3 && !(changed && rgba_at(*changed->frame, 50, 50) == opaque(kBlue)); ++i) changed = next_frame();
  ASSERT_TRUE(changed);
  EXPECT_GE(changed->captured, before);
  EXPECT_EQ(rgba_at(*changed->frame, 50, 50), opaque(kBlue));
  EXPECT_FALSE(next_frame(300ms));  // and then nothing again

  handle->release();
  testing::remove_monitor(monitor);
}

TEST_F(X11Capture, AVanishedDisplayFallsBackAndIsReported) {
  core::CapturedLog log;
  // No monitor has this id, so both methods fail: the first failure is only logged as a warning,
  // the second becomes the returned error.
  auto handle = start_screen_capture(core::SourceId{core::SourceId::Display{0x7ffffff0u}}, CaptureRequest{0, 0, 30},
                                     channel.sink);
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().full(), "Bildschirm nicht mehr verfügbar");
  EXPECT_EQ(log.count(core::LogLevel::Warn, "DXGI-Aufnahme nicht verfügbar (Bildschirm für DXGI nicht gefunden)"), 1u);
}

TEST_F(X11Capture, AWindowThatClosesIsReportedAndItsThreadEndsOnRelease) {
  // Held by pointer so that the window can be destroyed in the middle of the test while its
  // capture runs.
  auto window = std::make_unique<TestWindow>(
      testing::window_spec(500, 10, 150, 120, kGreen, kGreen).named("Chat", "Unterhaltung"));
  core::CapturedLog log;
  // The fixture's channel keeps a sink of its own and would never report Disconnected. Here the
  // only sink is moved into the capture.
  auto [sink, frames] = make_frame_channel();
  auto handle = start_screen_capture(core::SourceId{core::SourceId::Window{window->id(), "Chat", "Unterhaltung"}},
                                     CaptureRequest{0, 0, 60}, std::move(sink));
  ASSERT_TRUE(handle) << handle.error().full();
  EXPECT_EQ(log.count(core::LogLevel::Info, "Fensteraufnahme läuft"), 1u);
  // A frame must have arrived before the window closes, which makes the later failure one of a
  // running capture and not of its start.
  ASSERT_TRUE(frames.recv_until(std::chrono::steady_clock::now() + 5s));

  window.reset();
  // The failure happens on the capture thread, so the log is polled. The loop also ends after 5 s
  // without a match, and the expectation below decides.
  for (auto until = std::chrono::steady_clock::now() + 5s;
       std::chrono::steady_clock::now() < until && log.count(core::LogLevel::Warn, "Aufnahme: ") == 0;)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Aufnahme: Fenster nicht mehr verfügbar"), 1u);

  handle->release();
  // The thread held the last sender: once it has ended the channel reports that no one sends.
  for (auto until = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < until;) {
    // Frames still queued are thrown away and timeouts are tried again; only Disconnected ends the
    // loop early.
    auto next = frames.recv_until(std::chrono::steady_clock::now() + 100ms);
    if (!next && next.error() == core::RecvError::Disconnected) break;
  }
  EXPECT_EQ(frames.try_recv().error(), core::RecvError::Disconnected);
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Aufnahme: "), 1u);  // the 2nd to 99th failures are quiet
}

}  // namespace
}  // namespace veilcaster::media
