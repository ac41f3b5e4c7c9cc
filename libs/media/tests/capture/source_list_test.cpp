/*
 * Checks how list_sources turns monitors, windows and cameras into labelled entries, mostly
 * through fakes whose results a test sets before it lists. The entries come in a fixed order:
 * displays, windows, cameras, then the test pattern, which stays even when a query fails. Labels
 * depend on the process-wide language, which the fixture puts back to English after each test. The
 * last two tests feed raw bytes to the EDID name parser and run the real X11 library against a
 * private server.
 */
#include "veilcaster/media/source_list.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "capture/edid.hpp"
#include "test_x_server.hpp"
#include "veilcaster/core/language.hpp"
#include "veilcaster/core/log.hpp"

namespace veilcaster::media {
namespace {

using core::SourceId;

// A screen library that lists what the test puts in it, or fails.
class ListedLibrary final : public ScreenLibrary {
 public:
  core::Result<std::vector<MonitorInfo>> monitor_list = std::vector<MonitorInfo>{};
  core::Result<std::vector<WindowInfo>> window_list = std::vector<WindowInfo>{};
  core::Result<std::vector<MonitorInfo>> monitors() override { return monitor_list; }
  core::Result<RgbaPicture> monitor_image(std::uint32_t) override { return core::fail("nicht hier"); }
  core::Result<std::vector<WindowInfo>> windows() override { return window_list; }
  core::Result<RgbaPicture> window_image(std::uint32_t) override { return core::fail("nicht hier"); }
};

class ListedCameras final : public CameraDriver {
 public:
  core::Result<std::vector<CameraInfo>> cameras = std::vector<CameraInfo>{};
  bool throws = false;
  core::Result<std::vector<CameraInfo>> list() override {
    if (throws) throw std::runtime_error("Treiber abgestürzt");
    return cameras;
  }
  core::Result<std::unique_ptr<CameraDevice>> open(const CameraSelector&) override { return core::fail("nein"); }
};

SourceEntry test_pattern_entry() {
  return {"Test pattern", "Animated bars · no permission needed", SourceId{SourceId::TestPattern{}}};
}

// Width and height are given before scaling: 2560 × 1440 at 1.5 is listed as 3840 × 2160. Without
// a scale they are shown as they are.
MonitorInfo monitor(std::uint32_t id, bool primary, std::optional<std::string> friendly,
                    std::optional<std::string> device, std::uint32_t w, std::uint32_t h,
                    std::optional<float> scale = 1.0f) {
  return {id, primary, std::move(friendly), std::move(device), w, h, scale};
}

// The defaults pass the filters: 300 × 200 is large enough, and process 1 is not the 4242 that the
// fixture passes as its own. With the corner at 10, 20 the size has to be taken as a difference: a
// window 119 wide ends at 129.
WindowInfo window(std::uint32_t id, std::optional<std::string> app, std::optional<std::string> title,
                  std::int32_t w = 300, std::int32_t h = 200, std::uint32_t pid = 1, bool minimised = false) {
  return {id, std::move(app), std::move(title), pid, minimised, WindowBounds{10, 20, 10 + w, 20 + h}};
}

class SourceList : public ::testing::Test {
 protected:
  void TearDown() override { core::init_language(core::Language::English); }
  std::shared_ptr<ListedLibrary> library = std::make_shared<ListedLibrary>();
  std::shared_ptr<ListedCameras> cameras = std::make_shared<ListedCameras>();
  std::vector<SourceEntry> list() { return list_sources(SourceListing{library, cameras, 4242}); }
};

TEST_F(SourceList, DisplaysAreNamedAndSizedInBothLanguages) {
  // Each monitor takes another way to its label: the primary flag beats the friendly name, the
  // friendly name beats the device name, a device name alone is used as it is, and with neither
  // the label is a number.
  library->monitor_list = std::vector<MonitorInfo>{
      monitor(11, true, "DELL U2720Q", "DP-1", 1920, 1080),
      monitor(12, false, "LG HDR", "HDMI-1", 2560, 1440, 1.5f),
      monitor(13, false, std::nullopt, std::nullopt, 1280, 1024, std::nullopt),
      monitor(14, false, std::nullopt, "DP-3", 0, 0),
  };
  // The number in "Display 3" is the place in the list, counted from 1, not the id 13. A monitor
  // of size 0 × 0 is still listed.
  const std::vector<SourceEntry> english = {
      {"Main display", "1920 × 1080", SourceId{SourceId::Display{11}}},
      {"LG HDR", "3840 × 2160", SourceId{SourceId::Display{12}}},
      {"Display 3", "1280 × 1024", SourceId{SourceId::Display{13}}},
      {"DP-3", "0 × 0", SourceId{SourceId::Display{14}}},
      test_pattern_entry(),
  };
  EXPECT_EQ(list(), english);

  core::init_language(core::Language::German);
  const auto german = list();
  ASSERT_EQ(german.size(), 5u);
  EXPECT_EQ(german[0].label, "Hauptbildschirm");
  EXPECT_EQ(german[2].label, "Bildschirm 3");
  EXPECT_EQ(german[4].label, "Testbild");
  EXPECT_EQ(german[4].detail, "Animierte Balken · keine Berechtigung nötig");
}

TEST_F(SourceList, OnlyReadableVisibleWindowsOfOtherProgramsOfUsableSizeAreListed) {
  library->window_list = std::vector<WindowInfo>{
      window(1, "Editor", "notes.txt"),
      window(2, std::nullopt, "kein Programmname"),
      window(3, "Editor", std::nullopt),
      window(4, "Veilcaster", "Veilcaster", 800, 600, 4242),  // our own
      window(5, "Term", " \t\u00a0\u3000"),                   // only white space
      window(6, "Player", "Film", 300, 200, 1, true),         // minimised
      window(7, "Tool", "schmal", 119, 500),
      window(8, "Tool", "flach", 500, 79),
      window(9, "Tool", "  genau  ", 120, 80),
      {10, "Tool", "ohne Rahmen", 1, false, std::nullopt},
  };
  // The smallest usable size is 120 × 80, both limits included: 119 × 500 and 500 × 79 drop out.
  // Window 10 has no bounds and drops out too. The spaces around "genau" stay, as a title is
  // tested for being blank but not trimmed.
  const std::vector<SourceEntry> expected = {
      {"notes.txt", "Editor", SourceId{SourceId::Window{1, "Editor", "notes.txt"}}},
      {"  genau  ", "Tool", SourceId{SourceId::Window{9, "Tool", "  genau  "}}},
      test_pattern_entry(),
  };
  EXPECT_EQ(list(), expected);
}

TEST_F(SourceList, CamerasSkipOurOwnAndShowAKindWithoutDescription) {
  // Our own camera is matched with its exact case, so the lower-case name stays. An empty
  // description gives way to the word for camera in the current language.
  cameras->cameras = std::vector<CameraInfo>{
      {"Veilcaster Camera", "virtuell", std::uint32_t{0}},
      {"veilcaster camera", "", std::uint32_t{1}},
      {"USB Cam", "Logitech", std::string("/dev/v4l/by-id/usb-cam")},
  };
  // A numeric selector becomes "index:" and a text one "id:" in the source id. The index is the
  // driver's own number: it stays 1 although camera 0 is skipped.
  const std::vector<SourceEntry> expected = {
      {"veilcaster camera", "Camera", SourceId{SourceId::Camera{"index:1"}}},
      {"USB Cam", "Logitech", SourceId{SourceId::Camera{"id:/dev/v4l/by-id/usb-cam"}}},
      test_pattern_entry(),
  };
  EXPECT_EQ(list(), expected);
  core::init_language(core::Language::German);
  EXPECT_EQ(list()[0].detail, "Kamera");
}

TEST_F(SourceList, WhatCannotBeListedIsLeftOutWithAWarning) {
  struct Case {
    const char* name;
    std::function<void(ListedLibrary&, ListedCameras&)> break_it;
    // Empty for the query that throws: its entry is left out too, but nothing is expected in the
    // log.
    std::optional<std::string> warning;
    std::size_t missing;  // the entry that is left out: 0 display, 1 window, 2 camera
  };
  const Case cases[] = {
      {"monitors", [](auto& l, auto&) { l.monitor_list = core::fail("RandR fehlt"); }, "Bildschirme: RandR fehlt", 0},
      {"windows", [](auto& l, auto&) { l.window_list = core::fail("kein Baum"); }, "Fenster: kein Baum", 1},
      {"cameras", [](auto&, auto& c) { c.cameras = core::fail("kein Zugriff"); }, "Kameras: kein Zugriff", 2},
      {"a camera query that throws", [](auto&, auto& c) { c.throws = true; }, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    // Each round starts from three working lists, since the case before left one broken.
    library->monitor_list = std::vector<MonitorInfo>{monitor(11, true, std::nullopt, std::nullopt, 800, 600)};
    library->window_list = std::vector<WindowInfo>{window(1, "Editor", "notes.txt")};
    cameras->cameras = std::vector<CameraInfo>{{"USB Cam", "", std::uint32_t{0}}};
    cameras->throws = false;
    std::vector<SourceEntry> expected = list();
    ASSERT_EQ(expected.size(), 4u);
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(c.missing));

    // Created after the healthy listing, so that only the broken one is counted.
    core::CapturedLog log;
    c.break_it(*library, *cameras);
    EXPECT_EQ(list(), expected) << c.name;
    EXPECT_EQ(log.entries().size(), c.warning ? 1u : 0u) << c.name;
    if (c.warning) {
      EXPECT_EQ(log.count(core::LogLevel::Warn, *c.warning), 1u) << c.name;
    }
  }
}

TEST(EdidName, ReadsTheMonitorNameDescriptor) {
  std::vector<std::uint8_t> edid(128, 0);
  const std::uint8_t name[] = {0, 0, 0, 0xFC, 0, 'L', 'G', ' ', 'H', 'D', 'R', ' ', '4', 'K', 0x0A, ' ', ' ', ' '};
  // Descriptors are 18 bytes long and start at byte 54, so the second is at 72. 0xFC marks a
  // monitor name; its text has bytes 77 to 89 and ends at the line feed.
  std::copy(std::begin(name), std::end(name), edid.begin() + 72);  // the second descriptor
  EXPECT_EQ(edid_monitor_name(edid), "LG HDR 4K");
  std::vector<std::uint8_t> blank = edid;
  std::fill(blank.begin() + 77, blank.begin() + 90, ' ');
  EXPECT_EQ(edid_monitor_name(blank), std::nullopt);
  // A block one byte short of 128 gives no name, and neither does a full one without a name
  // descriptor.
  EXPECT_EQ(edid_monitor_name(std::vector<std::uint8_t>(127, 0)), std::nullopt);
  EXPECT_EQ(edid_monitor_name(std::vector<std::uint8_t>(128, 0)), std::nullopt);
}

TEST(SourceListOnX11, ListsTheMonitorAndTheWindowsOfOtherProgramsInStackingOrder) {
  if (!testing::ensure_test_x_server()) GTEST_SKIP() << "no X server";
  // Any number but our own process id makes a window count as another program's.
  const auto other = static_cast<std::uint32_t>(::getpid()) + 1;
  using testing::window_spec;
  auto spec = [&](std::int16_t x, std::uint16_t w, std::uint16_t h, const char* app, const char* title) {
    testing::WindowSpec s = window_spec(x, 0, w, h, {}, {}).named(app, title);
    s.pid = other;
    return s;
  };
  // New windows go on top, so the order of creation is the stacking order from the bottom up,
  // which the list has to keep. The windows live until the test ends and so are on the server
  // while it is read.
  testing::TestWindow editor(spec(0, 300, 200, "Editor", "Notizen – Entwurf"));
  testing::TestWindow own([&] {
    auto s = spec(310, 300, 200, "Veilcaster", "Veilcaster");
    s.pid = static_cast<std::uint32_t>(::getpid());
    return s;
  }());
  testing::TestWindow narrow(spec(620, 119, 500, "Tool", "schmal"));
  testing::TestWindow exact(spec(750, 120, 80, "Tool", "genau"));
  testing::TestWindow iconic([&] {
    auto s = spec(900, 200, 200, "Player", "Film");
    s.iconic = true;
    return s;
  }());
  testing::TestWindow blank(spec(1100, 150, 150, "Term", "   "));
  testing::TestWindow unnamed(window_spec(0, 300, 200, 200, {}, {}));

  // No camera driver means no camera entries, so the windows sit just before the test pattern.
  const auto entries = list_sources(
      SourceListing{x11_screen_library(), nullptr, static_cast<std::uint32_t>(::getpid())});
  ASSERT_GE(entries.size(), 4u);
  EXPECT_TRUE(entries[0].source.is<SourceId::Display>());
  // The test server sets no primary output: its one monitor is the main display nonetheless.
  EXPECT_EQ(entries[0].label, "Main display");
  EXPECT_EQ(entries[0].detail, "1280 × 720");
  const std::vector<SourceEntry> windows(entries.end() - 3, entries.end() - 1);
  const std::vector<SourceEntry> expected = {
      {"Notizen – Entwurf", "Editor", SourceId{SourceId::Window{editor.id(), "Editor", "Notizen – Entwurf"}}},
      {"genau", "Tool", SourceId{SourceId::Window{exact.id(), "Tool", "genau"}}},
  };
  EXPECT_EQ(windows, expected);
  EXPECT_EQ(entries.size(), 4u) << "one monitor, two windows, the test pattern";
  EXPECT_EQ(entries.back(), test_pattern_entry());
}

}  // namespace
}  // namespace veilcaster::media
