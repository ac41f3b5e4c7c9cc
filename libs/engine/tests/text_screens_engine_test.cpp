// Whole 1080p screens as a user has them, each shown once as a still monitor picture, through the
// engine with the real text models and the default check settings: once the text check has
// answered, the published regions leave no glyph of any sensitive string outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "text_screens.hpp"
#include "time_limits.hpp"
#include "veilcaster/engine/engine_handle.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1920, kHeight = 1080;

// Whether the regions (normalised) cover every pixel of `ink`: those that span its rows, taken
// together, reach across its columns.
bool covers(const std::vector<CensorRegion>& regions, const QRect& ink) {
  std::vector<std::pair<float, float>> columns;
  for (const auto& r : regions) {
    const float top = r.y * kHeight, bottom = (r.y + r.h) * kHeight;
    if (top <= static_cast<float>(ink.top()) && bottom >= static_cast<float>(ink.bottom() + 1))
      columns.push_back({r.x * kWidth, (r.x + r.w) * kWidth});
  }
  std::sort(columns.begin(), columns.end());
  float reached = static_cast<float>(ink.left());
  for (const auto& [from, to] : columns)
    if (from <= reached) reached = std::max(reached, to);
  return reached >= static_cast<float>(ink.right() + 1);
}

std::string missed(const detect::testing::Screen& screen, const std::vector<CensorRegion>& regions) {
  std::string texts;
  for (const auto& s : screen.sensitive)
    if (!covers(regions, s.ink)) texts += " '" + s.text + "'";
  return texts;
}

TEST(TextScreensThroughTheEngine, EverySensitiveStringIsCoveredWholeOnStillScreens) {
  for (const int variant : {0, 7}) {  // a dark page in sans, a busy game-like one in mono
    const auto screen = detect::testing::draw_screen(variant, kWidth, kHeight);
    std::vector<std::uint8_t> bytes(screen.image.constBits(), screen.image.constBits() + screen.image.sizeInBytes());
    auto picture = media::Frame::rgba(kWidth, kHeight, std::move(bytes));
    ASSERT_TRUE(picture);
    EngineDeps deps = default_engine_deps();
    // A still screen: the capture delivers its picture once.
    deps.start_capture = [frame = *picture](const core::SourceId&, const media::CaptureRequest&,
                                            media::FrameSink sink) -> core::Result<media::CaptureHandle> {
      sink.send(frame, core::SteadyClock::now());
      return media::CaptureHandle::thread(media::make_stop_flag());
    };
    core::Settings settings;  // scan before show, hold and the detection size as they come
    settings.source = core::SourceId{core::SourceId::TestPattern{}};
    settings.resolution = core::Resolution::P1080;
    settings.nudity_guard = false;  // no body-part model here
    settings.virtual_camera = false;
    settings.text_terms = detect::testing::screen_terms();
    settings.text_emails = true;
    settings.text_phones = true;
    auto handle = EngineHandle::start(settings, [] {}, deps);

    std::vector<CensorRegion> regions;
    const auto end = core::SteadyClock::now() + testing::time_limit(120s);
    while (core::SteadyClock::now() < end) {
      regions = handle.shared().regions.copy();
      if (missed(screen, regions).empty()) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(missed(screen, regions), "") << "screen " << variant << ", " << regions.size() << " regions, "
                                           << handle.shared().stats.copy().text_lines << " lines";
  }
}

}  // namespace
}  // namespace veilcaster::engine
