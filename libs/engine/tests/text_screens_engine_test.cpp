// Whole 1080p screens as a user has them, each shown once as a still monitor picture, through the
// engine with the real text models and the default check settings: once the text check has
// answered, the published regions leave no glyph of any sensitive string outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <QFontDatabase>

#include "changing_picture_capture.hpp"
#include "drawn_screen_settings.hpp"
#include "text_rendering.hpp"
#include "text_screens.hpp"
#include "time_limits.hpp"
#include "veilcaster/core/log.hpp"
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

// Shows the screen once as a still monitor picture and returns the published regions once they
// cover every sensitive string, or the last ones when the time limit ran out first.
std::vector<CensorRegion> regions_on_still_screen(const detect::testing::Screen& screen,
                                                  const core::Settings& settings) {
  std::vector<std::uint8_t> bytes(screen.image.constBits(), screen.image.constBits() + screen.image.sizeInBytes());
  auto picture = media::Frame::rgba(kWidth, kHeight, std::move(bytes));
  EXPECT_TRUE(picture);
  if (!picture) return {};
  EngineDeps deps = default_engine_deps();
  // A still screen: the capture delivers its picture once.
  deps.start_capture = [frame = *picture](const core::SourceId&, const media::CaptureRequest&,
                                          media::FrameSink sink) -> core::Result<media::CaptureHandle> {
    sink.send(frame, core::SteadyClock::now());
    return media::CaptureHandle::thread(media::make_stop_flag());
  };
  auto handle = EngineHandle::start(settings, [] {}, deps);
  std::vector<CensorRegion> regions;
  const auto end = core::SteadyClock::now() + testing::time_limit(120s);
  while (core::SteadyClock::now() < end) {
    regions = handle.shared().regions.copy();
    if (missed(screen, regions).empty()) break;
    std::this_thread::sleep_for(20ms);
  }
  return regions;
}

TEST(TextScreensThroughTheEngine, EverySensitiveStringIsCoveredWholeOnStillScreens) {
  for (const int variant : {0, 7}) {  // a dark page in sans, a busy game-like one in mono
    const auto screen = detect::testing::draw_screen(variant, kWidth, kHeight);
    const auto regions = regions_on_still_screen(screen, testing::drawn_screen_settings());
    EXPECT_EQ(missed(screen, regions), "") << "screen " << variant << ", " << regions.size() << " regions";
  }
}

// An address whose local part holds a watched name is covered whole, from its first letter to
// the end of its domain, not only where the name was found: in window titles with text on both
// sides and alone on a busy, low-contrast picture. The recogniser reads a space into some of
// these drawings ("lena_fischer92 @example.org", "jonas.weber@ ex ample .net").
TEST(TextScreensThroughTheEngine, AnAddressHoldingAWatchedNameIsCoveredWhole) {
  auto settings = testing::drawn_screen_settings();
  settings.text_terms = {"Lena Fischer", "Jonas Weber"};
  const detect::testing::LineOnScreen lines[] = {
      {"Inbox - lena_fischer92@example.org - Mail", "lena_fischer92@example.org", "DejaVu Serif", 15,
       QColor(210, 210, 215), QColor(32, 33, 38)},
      {"Inbox - jonas.weber@example.net - Mail", "jonas.weber@example.net", "Liberation Sans", 16, QColor(30, 30, 35),
       QColor(240, 240, 242)},
      {"lena_fischer92@example.org", "lena_fischer92@example.org", "Noto Sans", 28, QColor(150, 160, 150),
       QColor(110, 120, 110), true},
  };
  for (const auto& line : lines) {
    const auto screen = detect::testing::draw_line_screen(line, kWidth, kHeight);
    ASSERT_TRUE(QFontDatabase::families().contains(QString::fromStdString(line.family))) << line.family;
    const auto regions = regions_on_still_screen(screen, settings);
    const auto uncovered = std::count_if(screen.sensitive.begin(), screen.sensitive.end(),
                                         [&](const auto& s) { return !covers(regions, s.ink); });
    EXPECT_EQ(uncovered, 0) << "of " << screen.sensitive.size() << " drawings of '" << line.text << "' in "
                            << line.family << ", " << regions.size() << " regions";
  }
}

// A screen that was read shortly before and comes back is covered at its first frame: its lines
// are found in the read cache at the places its earlier reading left them, so its check reads
// nothing anew and the frame goes out with its regions, neither fully covered nor uncovered. A
// patch in the top-left corner (white on the screen, black on the one shown between) tells
// which picture an output frame shows; a fully covered frame shows neither.
TEST(TextScreensThroughTheEngine, AScreenShownAgainWithinTheCacheTimeIsCoveredAtItsFirstFrame) {
  // What this measures is speed: the screen in between must be read within the release's 1 s
  // fallback, or the screen's return waits behind it and goes out fully covered. Our code runs
  // several times slower under ThreadSanitizer (the read in between took 2 s there), and the
  // fallback is the program's own, so that build cannot show it.
  if (testing::kSlowdown > 1) GTEST_SKIP() << "a timing property; the sanitizer build is too slow for it";
  auto screen = detect::testing::draw_screen(2, kWidth, kHeight);
  const auto with_patch = [](QImage image, Qt::GlobalColor colour) -> media::FramePtr {
    image.convertTo(QImage::Format_RGBA8888);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) image.setPixelColor(x, y, colour);
    std::vector<std::uint8_t> bytes(image.constBits(), image.constBits() + image.sizeInBytes());
    return media::Frame::rgba(kWidth, kHeight, std::move(bytes)).value();
  };
  const media::FramePtr first = with_patch(screen.image, Qt::white);
  // Between the two showings: a screen of one short line, read quickly.
  const media::FramePtr between = with_patch(
      detect::testing::render_frame(kWidth, kHeight, 24, {{"Back in five minutes", {400, 500}}}).image, Qt::black);

  auto shown = std::make_shared<testing::ShownPicture>(first);
  EngineDeps deps = default_engine_deps();
  deps.start_capture = testing::changing_picture_capture(shown);

  // Every output frame as the engine publishes it: which patch it shows and its regions.
  enum class Picture { screen, between, neither };
  struct Output {
    Picture picture;
    std::vector<CensorRegion> regions;
    std::string last_check;  // the newest text check's record when the frame went out
  };
  struct Outputs {
    std::mutex lock;
    std::vector<Output> all;
  };
  auto outputs = std::make_shared<Outputs>();
  std::atomic<SharedState*> state{nullptr};
  core::set_log_filter(core::LogFilter::parse("info,veilcaster_engine::text=debug"));
  const core::CapturedLog log;
  const auto newest_check = [&] {
    std::string newest;
    for (const auto& entry : log.entries())
      if (entry.message.starts_with("Textprüfung Bild")) newest = entry.message;
    return newest;
  };

  auto settings = testing::drawn_screen_settings();
  auto handle = EngineHandle::start(
      settings,
      [&] {
        SharedState* shared = state.load();
        if (!shared) return;
        const auto frame = shared->preview.copy();
        if (!frame) return;
        const std::uint8_t luma = frame->data()[4 * frame->width() + 4];
        const Picture picture = luma > 200 ? Picture::screen : luma < 40 ? Picture::between : Picture::neither;
        std::lock_guard held(outputs->lock);
        outputs->all.push_back({picture, shared->regions.copy(), newest_check()});
      },
      deps);
  state.store(&handle.shared());
  handle.shared().preview_wanted.store(true);

  const auto wait_for = [&](auto done, core::Duration limit) {
    for (const auto end = core::SteadyClock::now() + testing::time_limit(limit); core::SteadyClock::now() < end;) {
      {
        std::lock_guard held(outputs->lock);
        if (done(outputs->all)) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  const auto covered_screen = [&](const std::vector<Output>& all) {
    return !all.empty() && all.back().picture == Picture::screen && missed(screen, all.back().regions).empty();
  };
  ASSERT_TRUE(wait_for(covered_screen, 120s)) << "the screen was never covered on its first showing";

  shown->show(between);
  std::size_t switched = 0;
  ASSERT_TRUE(wait_for([](const std::vector<Output>& all) { return all.back().picture == Picture::between; }, 60s));
  {
    std::lock_guard held(outputs->lock);
    switched = outputs->all.size();
    shown->show(first);
  }
  ASSERT_TRUE(wait_for(
      [&](const std::vector<Output>& all) {
        return std::any_of(all.begin() + static_cast<std::ptrdiff_t>(switched), all.end(),
                           [](const Output& o) { return o.picture == Picture::screen; });
      },
      60s));
  core::set_log_filter(core::LogFilter{});

  std::lock_guard held(outputs->lock);
  for (std::size_t i = switched; i < outputs->all.size(); ++i) {
    const Output& out = outputs->all[i];
    ASSERT_NE(out.picture, Picture::neither) << "a frame went out fully covered before the screen came back";
    if (out.picture != Picture::screen) continue;
    EXPECT_EQ(missed(screen, out.regions), "") << "at the screen's first frame";
    EXPECT_NE(out.last_check.find(" 0 neu gelesen"), std::string::npos) << out.last_check;
    break;
  }
}

}  // namespace
}  // namespace veilcaster::engine
