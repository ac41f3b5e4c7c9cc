/*
 * Builds the list of things that can be captured: displays first, then windows, then cameras, and
 * last a test pattern that is listed whatever else failed. Each group appends to one shared
 * vector, so the order of the calls in list_sources is the order of the entries. A group whose
 * query fails adds nothing, and the remaining groups still run.
 */
#include "veilcaster/media/source_list.hpp"

#include <exception>
#include <thread>

#include <fmt/format.h>

#include "veilcaster/core/log.hpp"
#include "veilcaster/core/platform.hpp"
#include "veilcaster/core/text.hpp"
#include "veilcaster/core/translation.hpp"

namespace veilcaster::media {
namespace {

constexpr std::string_view kScreen = "veilcaster_media::portable::capture::screen";
constexpr std::string_view kCamera = "veilcaster_media::portable::capture::camera";
constexpr std::int32_t kMinWidth = 120;
constexpr std::int32_t kMinHeight = 80;
constexpr std::string_view kOwnCamera = "Veilcaster Camera";

void add_displays(ScreenLibrary& library, std::vector<SourceEntry>& entries) {
  auto monitors = library.monitors();
  if (!monitors) {
    VC_LOG_WARN(kScreen, "Bildschirme: {}", monitors.error());
    return;
  }
  // Counts named monitors too, so a fallback label gives the position in the list: a nameless
  // third monitor becomes "Display 3" even when the first two have names.
  std::size_t number = 0;
  for (const MonitorInfo& monitor : *monitors) {
    ++number;
    const std::string name = monitor.friendly_name ? *monitor.friendly_name
                             : monitor.device_name ? *monitor.device_name
                                                   : fmt::format("{} {}", core::tr("Display", "Bildschirm"), number);
    // A missing scale counts as 1 and a missing mode size as 0, so such a display is still listed,
    // as "0 × 0". A mode width of 1920 at scale 1.5 is shown as 2880.
    const float scale = monitor.scale.value_or(1.0f);
    const float width = static_cast<float>(monitor.mode_width.value_or(0)) * scale;
    const float height = static_cast<float>(monitor.mode_height.value_or(0)) * scale;
    entries.push_back({monitor.primary ? std::string(core::tr("Main display", "Hauptbildschirm")) : name,
                       fmt::format("{:.0f} × {:.0f}", width, height),
                       core::SourceId{core::SourceId::Display{monitor.id}}});
  }
}

// add_windows dereferences the title and app of each window that passes, so the presence check
// here must stay.
bool listable(const WindowInfo& window, std::uint32_t own_pid) {
  if (!window.title || !window.app) return false;
  // A window without a process id cannot be matched to this process and goes on to the other
  // tests.
  if (window.pid && *window.pid == own_pid) return false;
  if (core::trim_white_space(*window.title).empty()) return false;
  if (window.minimised) return false;
  if (!window.bounds) return false;
  // Both limits are inclusive: a window from x = 100 to x = 220 is 120 wide and still passes.
  return window.bounds->right - window.bounds->left >= kMinWidth &&
         window.bounds->bottom - window.bounds->top >= kMinHeight;
}

void add_windows(ScreenLibrary& library, std::uint32_t own_pid, std::vector<SourceEntry>& entries) {
  auto windows = library.windows();
  if (!windows) {
    VC_LOG_WARN(kScreen, "Fenster: {}", windows.error());
    return;
  }
  for (const WindowInfo& window : *windows) {
    if (!listable(window, own_pid)) continue;
    entries.push_back(
        {*window.title, *window.app, core::SourceId{core::SourceId::Window{window.id, *window.app, *window.title}}});
  }
}

// Asks the driver on a short thread of its own, so a driver that misbehaves cannot take the
// caller down with it: a query that throws lists no cameras.
std::vector<CameraInfo> query_cameras(CameraDriver& driver) {
  // Starts as a failure and is read only once ended_normally is true, that is, after the driver's
  // answer has replaced it.
  core::Result<std::vector<CameraInfo>> result = core::fail("Kameraabfrage nicht beendet");
  bool ended_normally = false;
  try {
    // The inner catch is needed because an exception that leaves a thread's function ends the
    // whole process. The locals are captured by reference, so the join has to come before they go
    // out of scope.
    std::thread query([&] {
      try {
        result = driver.list();
        ended_normally = true;
        // NOLINTNEXTLINE(bugprone-empty-catch): ended_normally stays false, and the query lists no cameras
      } catch (...) {
      }
    });
    // The join also orders the thread's writes before the reads below, so neither variable needs a
    // lock.
    query.join();
  } catch (const std::system_error& error) {
    // Reached when the thread itself cannot be started; exceptions from the driver are caught
    // inside the thread.
    VC_LOG_WARN(kCamera, "Kameras: {}", error.what());
    return {};
  }
  if (!ended_normally) return {};
  if (!result) {
    VC_LOG_WARN(kCamera, "Kameras: {}", result.error());
    return {};
  }
  return std::move(*result);
}

void add_cameras(CameraDriver& driver, std::vector<SourceEntry>& entries) {
  for (CameraInfo& camera : query_cameras(driver)) {
    // Leaves out the camera with exactly this name, so it is not offered as a source.
    if (camera.name == kOwnCamera) continue;
    // The prefix keeps the two kinds of selector apart: index 2 becomes "index:2", while a driver
    // id "2" becomes "id:2".
    std::string selector = std::holds_alternative<std::uint32_t>(camera.selector)
                               ? fmt::format("index:{}", std::get<std::uint32_t>(camera.selector))
                               : "id:" + std::get<std::string>(camera.selector);
    std::string detail = camera.description.empty() ? std::string(core::tr("Camera", "Kamera")) : camera.description;
    entries.push_back(
        {std::move(camera.name), std::move(detail), core::SourceId{core::SourceId::Camera{std::move(selector)}}});
  }
}

}  // namespace

std::vector<SourceEntry> list_sources(const SourceListing& listing) {
  std::vector<SourceEntry> entries;
  if (listing.screen) {
    add_displays(**listing.screen, entries);
    add_windows(**listing.screen, listing.own_pid, entries);
  } else {
    // One failed screen library costs both groups, so it is logged once for displays and once for
    // windows.
    VC_LOG_WARN(kScreen, "Bildschirme: {}", listing.screen.error());
    VC_LOG_WARN(kScreen, "Fenster: {}", listing.screen.error());
  }
  // Without a camera driver the group is skipped, with no warning.
  if (listing.cameras) add_cameras(*listing.cameras, entries);
  entries.push_back(
      {std::string(core::tr("Test pattern", "Testbild")),
       std::string(core::tr("Animated bars · no permission needed", "Animierte Balken · keine Berechtigung nötig")),
       core::SourceId{core::SourceId::TestPattern{}}});
  return entries;
}

std::vector<SourceEntry> list_sources() {
  return list_sources(SourceListing{system_screen_library(), system_camera_driver(), core::platform::process_id()});
}

}  // namespace veilcaster::media
