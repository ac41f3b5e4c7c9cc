// The screen and window capture library on Windows: monitors through EnumDisplayMonitors and
// GetMonitorInfoW, top-level windows through EnumWindows, single images of either drawn into a
// device-independent bitmap (a monitor copied from the screen, a window asked to draw itself
// with PrintWindow).
#include <windows.h>

#include <dwmapi.h>

#include <algorithm>
#include <memory>

#include "veilcaster/core/os/windows_system.hpp"
#include "veilcaster/media/screen_capture.hpp"

namespace veilcaster::media {
namespace {

// Lists monitors and visible top-level windows and takes single pictures of them through GDI. A
// 32-bit id is the low half of a Win32 handle, and no handle is rebuilt from it: an image request
// enumerates again and compares low bits, so an id whose monitor or window has gone ends in a
// "nicht gefunden" error. Pictures are drawn into a Canvas sized to the target, then converted to
// opaque RGBA. The library object keeps no state between calls.
template <class Handle>
std::uint32_t low_bits(Handle handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

std::vector<HMONITOR> monitor_handles() {
  std::vector<HMONITOR> found;
  // The enumeration runs to its end before the call returns, so handing the callback a pointer to
  // the local vector is valid.
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
        // TRUE keeps the enumeration going; FALSE would stop it after this monitor.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> window_handles() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::optional<MONITORINFOEXW> monitor_details(HMONITOR monitor) {
  MONITORINFOEXW info{};
  // The size tells GetMonitorInfoW that this is the extended structure, the one with szDevice; it
  // must be set before the call.
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return info;
}

// Turns a missing or empty string into nullopt, so callers never store an empty name as if it were
// known.
std::optional<std::string> text_or_none(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return std::nullopt;
  return core::windows::narrow(text);
}

// Fills in what can be learned and leaves the rest at its defaults. If the monitor vanished after
// it was enumerated, the result carries little more than the id.
MonitorInfo describe(HMONITOR monitor) {
  MonitorInfo result;
  result.id = low_bits(monitor);
  const auto info = monitor_details(monitor);
  if (!info) return result;
  result.primary = info->dwFlags == MONITORINFOF_PRIMARY;
  result.device_name = text_or_none(info->szDevice);
  DISPLAY_DEVICEW device{};
  device.cb = sizeof(device);
  // Given an adapter's device name and index 0, this describes the first monitor attached to that
  // adapter, so DeviceString is the monitor's description rather than the graphics card's.
  if (EnumDisplayDevicesW(info->szDevice, 0, &device, 0)) result.friendly_name = text_or_none(device.DeviceString);
  DEVMODEW mode{};
  mode.dmSize = sizeof(mode);
  if (EnumDisplaySettingsW(info->szDevice, ENUM_CURRENT_SETTINGS, &mode)) {
    result.mode_width = mode.dmPelsWidth;
    result.mode_height = mode.dmPelsHeight;
  }
  // The display mode is counted in the monitor's own pixels already.
  result.scale = 1.0F;
  return result;
}

// The file name of the program a window belongs to, such as "notepad.exe".
std::optional<std::string> application_name(DWORD pid) {
  using Process = std::unique_ptr<void, decltype(&CloseHandle)>;
  // The limited query right is enough for reading the image path and is granted for more processes
  // than full query access. The unique_ptr closes the handle on every return and skips the deleter
  // when the open failed.
  Process process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid), CloseHandle);
  if (!process) return std::nullopt;
  std::wstring path(MAX_PATH, L'\0');
  // Retries with a doubled buffer while the path does not fit: 260, 520, 1040 and so on up to
  // 33280 characters. A failure at that last size exceeds the 32768 limit and ends the loop, as
  // does any error other than a short buffer.
  for (;;) {
    // Goes in as the buffer's capacity and comes back as the path's length without the terminator,
    // so it has to be set again for each try.
    DWORD length = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) {
      path.resize(length);
      break;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() > 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
  // Keeps what follows the last separator; a path without one is returned whole.
  const std::size_t slash = path.find_last_of(L"\\/");
  return core::windows::narrow(slash == std::wstring::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> window_title(HWND window) {
  // A length of 0 means either an empty title or a failure, told apart by the last error alone. It
  // is cleared first so that an older error is not mistaken for one of this call.
  SetLastError(ERROR_SUCCESS);
  const int length = GetWindowTextLengthW(window);
  if (length == 0 && GetLastError() != ERROR_SUCCESS) return std::nullopt;
  // One extra character for the terminator: the title "Foo" has length 3, needs a buffer of 4 and
  // is cut back to the 3 characters copied. The title may change between the two calls, so the
  // second count decides.
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
  title.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return core::windows::narrow(title);
}

WindowInfo describe(HWND window) {
  WindowInfo result;
  result.id = low_bits(window);
  result.title = window_title(window);
  DWORD pid = 0;
  if (GetWindowThreadProcessId(window, &pid) != 0) {
    result.pid = pid;
    result.app = application_name(pid);
  }
  result.minimised = IsIconic(window) != FALSE;
  RECT bounds{};
  // These bounds leave out the invisible resize borders and shadow that GetWindowRect includes, so
  // they can be smaller than the picture window_image makes.
  if (SUCCEEDED(DwmGetWindowAttribute(window, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds, sizeof(bounds)))) {
    result.bounds = WindowBounds{bounds.left, bounds.top, bounds.right, bounds.bottom};
  }
  return result;
}

// A 32-bit top-down bitmap selected into a memory device context; its pixels stay mapped.
class Canvas {
 public:
  // Builds the parts in dependency order: device context, bitmap, selection. On an early return
  // the members release whatever already exists.
  static core::Result<Canvas> create(int width, int height) {
    Canvas canvas;
    canvas.width_ = width;
    canvas.height_ = height;
    canvas.dc_.reset(CreateCompatibleDC(nullptr));
    if (!canvas.dc_) return core::fail(core::windows::last_error().context("Bild anlegen"));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory. At 32 bits per pixel the rows need no
    // padding, which lets picture() walk the pixels as one run.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // This memory belongs to the bitmap and goes away with it, so pixels_ is never freed by
    // itself.
    void* pixels = nullptr;
    canvas.bitmap_.reset(CreateDIBSection(canvas.dc_.get(), &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (!canvas.bitmap_ || pixels == nullptr) return core::fail(core::windows::last_error().context("Bild anlegen"));
    canvas.pixels_ = static_cast<const std::uint8_t*>(pixels);
    canvas.previous_ = SelectObject(canvas.dc_.get(), canvas.bitmap_.get());
    return canvas;
  }
  Canvas(Canvas&&) noexcept = default;
  Canvas& operator=(Canvas&&) noexcept = default;
  // Members are destroyed in reverse order, the bitmap before the context, and GDI does not delete
  // a bitmap that is still selected; the old object therefore goes back in first. A moved-from
  // canvas has no context and skips this.
  ~Canvas() {
    if (dc_ && previous_) SelectObject(dc_.get(), previous_);
  }

  HDC dc() const { return dc_.get(); }

  // The drawn pixels as RGBA, opaque.
  RgbaPicture picture() const {
    // GDI may batch drawing calls. They must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    RgbaPicture result{static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_), {}};
    const std::size_t count = std::size_t{result.width} * result.height;
    result.rgba.resize(count * 4);
    // The bitmap stores blue, green, red and an unused byte: 10, 20, 30, 0 becomes 30, 20, 10,
    // 255.
    for (std::size_t i = 0; i < count; ++i) {
      result.rgba[i * 4 + 0] = pixels_[i * 4 + 2];
      result.rgba[i * 4 + 1] = pixels_[i * 4 + 1];
      result.rgba[i * 4 + 2] = pixels_[i * 4 + 0];
      result.rgba[i * 4 + 3] = 255;
    }
    return result;
  }

 private:
  Canvas() = default;
  struct DeleteDc {
    void operator()(HDC dc) const { DeleteDC(dc); }
  };
  struct DeleteBitmap {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
  };
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<std::remove_pointer_t<HDC>, DeleteDc> dc_;
  std::unique_ptr<std::remove_pointer_t<HBITMAP>, DeleteBitmap> bitmap_;
  HGDIOBJ previous_ = nullptr;
  const std::uint8_t* pixels_ = nullptr;
};

class GdiScreenLibrary final : public ScreenLibrary {
 public:
  core::Result<std::vector<MonitorInfo>> monitors() override {
    std::vector<MonitorInfo> result;
    for (HMONITOR monitor : monitor_handles()) result.push_back(describe(monitor));
    return result;
  }

  core::Result<RgbaPicture> monitor_image(std::uint32_t monitor_id) override {
    for (HMONITOR monitor : monitor_handles()) {
      if (low_bits(monitor) != monitor_id) continue;
      const auto info = monitor_details(monitor);
      if (!info) return core::fail(core::windows::last_error().context("Bildschirm"));
      // Coordinates are those of the virtual screen and can be negative: left -1920 and right 0
      // give a width of 1920 and a source x of -1920.
      const RECT area = info->rcMonitor;
      auto canvas = Canvas::create(area.right - area.left, area.bottom - area.top);
      if (!canvas) return core::fail(std::move(canvas.error()));
      HDC screen = GetDC(nullptr);
      if (screen == nullptr) return core::fail("Bildschirm: kein Gerätekontext");
      // CAPTUREBLT adds layered windows lying over the monitor to the copy.
      const BOOL copied = BitBlt(canvas->dc(), 0, 0, area.right - area.left, area.bottom - area.top, screen, area.left,
                                 area.top, SRCCOPY | CAPTUREBLT);
      // Read before ReleaseDC, which could replace the error code. The screen context is then
      // released whether or not the copy worked.
      const core::Error failure = core::windows::last_error();
      ReleaseDC(nullptr, screen);
      if (!copied) return core::fail(failure.context("Bildschirm kopieren"));
      return canvas->picture();
    }
    return core::fail("Bildschirm nicht gefunden");
  }

  core::Result<std::vector<WindowInfo>> windows() override {
    std::vector<WindowInfo> result;
    for (HWND window : window_handles()) {
      // Hidden windows are no picture anyone could choose.
      if (IsWindowVisible(window)) result.push_back(describe(window));
    }
    return result;
  }

  core::Result<RgbaPicture> window_image(std::uint32_t window_id) override {
    for (HWND window : window_handles()) {
      if (low_bits(window) != window_id) continue;
      RECT area{};
      if (!GetWindowRect(window, &area)) return core::fail(core::windows::last_error().context("Fenster"));
      // Stops empty or inverted rectangles before they reach the bitmap as a zero or negative
      // size.
      if (area.right <= area.left || area.bottom <= area.top) return core::fail("Fenster ohne Fläche");
      auto canvas = Canvas::create(area.right - area.left, area.bottom - area.top);
      if (!canvas) return core::fail(std::move(canvas.error()));
      // The window renders itself, so other windows covering it do not appear. The flag also asks
      // for content composed outside GDI.
      if (!PrintWindow(window, canvas->dc(), PW_RENDERFULLCONTENT)) {
        return core::fail(core::windows::last_error().context("Fenster zeichnen"));
      }
      return canvas->picture();
    }
    return core::fail("Fenster nicht gefunden");
  }
};

}  // namespace

core::Result<std::shared_ptr<ScreenLibrary>> system_screen_library() {
  return std::shared_ptr<ScreenLibrary>(std::make_shared<GdiScreenLibrary>());
}

}  // namespace veilcaster::media
