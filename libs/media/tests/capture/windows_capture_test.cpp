// The Windows capture layer against the real system calls (under Wine in CI): monitors and
// windows as GDI and DWM report them, single images, desktop duplication and the cameras.

#include <windows.h>

#include <dwmapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include "eventually.hpp"
#include "veilcaster/core/translation.hpp"
#include "veilcaster/media/camera.hpp"
#include "veilcaster/media/screen_capture.hpp"
#include "veilcaster/media/source_list.hpp"

namespace veilcaster::media {
namespace {

using namespace std::chrono_literals;

// Red differs from blue, so an image with the two channels swapped fails the colour checks.
constexpr COLORREF kFill = RGB(200, 40, 40);

// Paints the client area in kFill, on the screen and when asked to print it.
LRESULT CALLBACK fill_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto fill = [&](HDC dc) {
    RECT client{};
    GetClientRect(window, &client);
    HBRUSH brush = CreateSolidBrush(kFill);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
  };
  // BeginPaint marks the window as painted. Without it WM_PAINT would keep coming back and the
  // loop in pump() would never end.
  if (message == WM_PAINT) {
    PAINTSTRUCT paint{};
    fill(BeginPaint(window, &paint));
    EndPaint(window, &paint);
    return 0;
  }
  // Here the device context comes from the sender in wparam, so BeginPaint has no part in it.
  if (message == WM_PRINTCLIENT) {
    fill(reinterpret_cast<HDC>(wparam));
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A visible top-level window of this process, its client area in kFill.
class OwnWindow {
 public:
  explicit OwnWindow(const wchar_t* title) : brush_(CreateSolidBrush(kFill)) {
    WNDCLASSW type{};
    type.lpfnWndProc = fill_window;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hbrBackground = brush_;
    type.lpszClassName = L"VeilcasterCaptureTestWindow";
    RegisterClassW(&type);  // a second window finds the class registered already
    window_ = CreateWindowExW(0, type.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 320, 240,
                              nullptr, nullptr, type.hInstance, nullptr);
    // Sends WM_PAINT straight to fill_window, so the content is drawn before a test takes an
    // image; pump() then handles what was queued.
    UpdateWindow(window_);
    pump();
  }
  ~OwnWindow() {
    if (window_) DestroyWindow(window_);
    DeleteObject(brush_);
  }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  HWND get() const { return window_; }
  // Window handles carry 32 significant bits even in a 64-bit program, so the cut loses nothing
  // and the number can be compared with WindowInfo::id.
  std::uint32_t id() const { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window_)); }
  // Handles the messages waiting for this thread and returns once there are none. No message loop
  // runs beside the tests, so one that changes a window calls this before it looks at the result.
  static void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

 private:
  HBRUSH brush_;
  HWND window_ = nullptr;
};

std::shared_ptr<ScreenLibrary> library() {
  auto opened = system_screen_library();
  EXPECT_TRUE(opened) << opened.error().full();
  return opened ? *opened : nullptr;
}

MonitorInfo primary_monitor() {
  auto monitors = library()->monitors();
  EXPECT_TRUE(monitors);
  for (const MonitorInfo& monitor : monitors.value_or(std::vector<MonitorInfo>{}))
    if (monitor.primary) return monitor;
  ADD_FAILURE() << "no primary monitor";
  return {};
}

TEST(WindowsScreenLibrary, ListsOnePrimaryMonitorWithItsModeAndTakesItsImageAtThatSize) {
  auto monitors = library()->monitors();
  ASSERT_TRUE(monitors) << monitors.error().full();
  ASSERT_FALSE(monitors->empty());
  EXPECT_EQ(std::count_if(monitors->begin(), monitors->end(), [](const MonitorInfo& m) { return m.primary; }), 1);
  const MonitorInfo primary = primary_monitor();
  // The point 0, 0 lies on the primary monitor, and the id is that monitor's handle cut to 32
  // bits.
  EXPECT_EQ(primary.id, static_cast<std::uint32_t>(
                            reinterpret_cast<std::uintptr_t>(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY))));
  ASSERT_TRUE(primary.mode_width && primary.mode_height);
  EXPECT_EQ(*primary.mode_width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_TRUE(primary.device_name);

  auto image = library()->monitor_image(primary.id);
  ASSERT_TRUE(image) << image.error().full();
  EXPECT_EQ(image->width, *primary.mode_width);
  EXPECT_EQ(image->height, *primary.mode_height);
  // Four bytes per pixel and no padding at the row ends: 1920 × 1080 takes 8,294,400 bytes. Byte
  // 3, checked next, is the alpha of the first pixel, which has to be opaque.
  EXPECT_EQ(image->rgba.size(), std::size_t{image->width} * image->height * 4);
  EXPECT_EQ(image->rgba[3], 255);
}

TEST(WindowsScreenLibrary, ListsAWindowWithItsProgramProcessBoundsAndState) {
  OwnWindow own(L"Veilcaster capture test");
  auto windows = library()->windows();
  ASSERT_TRUE(windows) << windows.error().full();
  auto found = std::find_if(windows->begin(), windows->end(), [&](const WindowInfo& w) { return w.id == own.id(); });
  ASSERT_NE(found, windows->end());
  EXPECT_EQ(found->title, "Veilcaster capture test");
  // The program is given as its file name with the extension, here that of this test binary, so
  // renaming the binary breaks this line.
  EXPECT_EQ(found->app, "veilcaster_media_tests.exe");
  EXPECT_EQ(found->pid, GetCurrentProcessId());
  EXPECT_FALSE(found->minimised);
  RECT frame{};
  // The test asks DWM itself to learn which outcome to expect: bounds where the call succeeds,
  // none where it fails.
  const bool dwm_bounds = SUCCEEDED(
      DwmGetWindowAttribute(own.get(), DWMWA_EXTENDED_FRAME_BOUNDS, &frame, sizeof(frame)));
  if (dwm_bounds) {
    ASSERT_TRUE(found->bounds);
    // Lower limits only, because the frame bounds leave out the invisible resize borders and can
    // be smaller than the 320 × 240 asked for.
    EXPECT_GE(found->bounds->right - found->bounds->left, 300);
    EXPECT_GE(found->bounds->bottom - found->bounds->top, 200);
  } else {
    EXPECT_FALSE(found->bounds) << "bounds only from the frame bounds DWM reports";
  }

  ShowWindow(own.get(), SW_MINIMIZE);
  OwnWindow::pump();
  // The new list replaces the one that found points into, so the window has to be looked up again.
  // The library still lists a minimised window; leaving it out is up to the source list.
  windows = library()->windows();
  ASSERT_TRUE(windows);
  found = std::find_if(windows->begin(), windows->end(), [&](const WindowInfo& w) { return w.id == own.id(); });
  ASSERT_NE(found, windows->end());
  EXPECT_TRUE(found->minimised);
  if (!dwm_bounds) {
    GTEST_SKIP() << "this system's DWM gives no frame bounds (DWMWA_EXTENDED_FRAME_BOUNDS fails under Wine): "
                    "windows have no bounds, so the source list leaves them all out";
  }
}

TEST(WindowsScreenLibrary, AWindowImageIsTheWholeWindowWithItsContent) {
  OwnWindow own(L"Veilcaster image test");
  auto image = library()->window_image(own.id());
  ASSERT_TRUE(image) << image.error().full();
  RECT area{};
  GetWindowRect(own.get(), &area);
  ASSERT_EQ(image->width, static_cast<std::uint32_t>(area.right - area.left));
  ASSERT_EQ(image->height, static_cast<std::uint32_t>(area.bottom - area.top));
  // The middle of the window lies in its client area, which the class brush fills.
  const std::size_t middle = (std::size_t{image->height} / 2 * image->width + image->width / 2) * 4;
  EXPECT_EQ(image->rgba[middle + 0], GetRValue(kFill));
  EXPECT_EQ(image->rgba[middle + 1], GetGValue(kFill));
  EXPECT_EQ(image->rgba[middle + 2], GetBValue(kFill));
}

TEST(WindowsScreenLibrary, IdsThatNameNothingAreErrors) {
  // 0 is the null handle, which no monitor or window has.
  EXPECT_FALSE(library()->monitor_image(0));
  EXPECT_FALSE(library()->window_image(0));
}

TEST(WindowsSourceList, LeavesTheProgramsOwnWindowsOutAndNamesTheMainDisplay) {
  OwnWindow own(L"Veilcaster own window");
  const std::vector<SourceEntry> entries = list_sources();
  ASSERT_FALSE(entries.empty());
  // tr picks the text for the current language, so the check does not depend on which one is set.
  EXPECT_EQ(entries.front().label, core::tr("Main display", "Hauptbildschirm"));
  for (const SourceEntry& entry : entries) {
    if (const auto* window = entry.source.get_if<core::SourceId::Window>()) {
      EXPECT_NE(window->id, own.id());
    }
  }
  EXPECT_TRUE(entries.back().source.get_if<core::SourceId::TestPattern>());
}

// Desktop duplication where the system has it; where it has not (Wine has no output
// duplication), its failure names the step, and the display is captured by single images.
TEST(WindowsDuplication, DuplicatesTheMonitorOrFallsBackToSingleImages) {
  const MonitorInfo primary = primary_monitor();
  // Kept without a check, as both outcomes are accepted; it is judged only after the capture has
  // had to deliver a frame either way.
  auto duplication = system_duplication_opener()->open(primary.id);
  auto channel = make_frame_channel();
  auto handle = start_screen_capture(core::SourceId{core::SourceId::Display{primary.id}}, CaptureRequest{0, 0, 10},
                                     channel.sink);
  ASSERT_TRUE(handle) << handle.error().full();
  std::optional<CapturedFrame> frame;
  EXPECT_TRUE(testing::eventually([&] {
    // An empty try_recv means no frame yet, so eventually asks again; the first frame ends the
    // polling and is moved out of the channel.
    if (auto next = channel.receiver.try_recv()) frame = std::move(*next);
    return frame.has_value();
  }));
  ASSERT_TRUE(frame) << "the display delivered no frame";
  EXPECT_EQ(frame->frame->width(), *primary.mode_width);
  EXPECT_EQ(frame->frame->height(), *primary.mode_height);

  // Stands before the skip, so it also runs where duplication is missing.
  EXPECT_FALSE(system_duplication_opener()->open(0)) << "a monitor that is not there";
  if (!duplication) {
    EXPECT_NE(duplication.error().full().find("Desktop Duplication"), std::string::npos) << duplication.error().full();
    GTEST_SKIP() << "this system has no desktop duplication (" << duplication.error().full()
                 << "); the display was captured by single images";
  }
  // Success with a false value means that no change came within 500 ms, as on a still desktop;
  // then no picture is read.
  auto changed = (*duplication)->acquire(500ms);
  ASSERT_TRUE(changed) << changed.error().full();
  if (*changed) {
    auto picture = (*duplication)->read();
    ASSERT_TRUE(picture && *picture);
    EXPECT_EQ((*picture)->width, *primary.mode_width);
  }
}

TEST(WindowsCameras, ACameraThatIsNotThereDoesNotOpen) {
  auto driver = system_camera_driver();
  auto cameras = driver->list();
  ASSERT_TRUE(cameras) << cameras.error().full();
  // Indexes count from 0, so the number of cameras is the first index not taken: with two cameras
  // it is 2, with none it is 0.
  const auto missing = static_cast<std::uint32_t>(cameras->size());
  EXPECT_FALSE(driver->open(CameraSelector{missing}));
  EXPECT_FALSE(driver->open(CameraSelector{std::string("no such camera")}));
}

}  // namespace
}  // namespace veilcaster::media
