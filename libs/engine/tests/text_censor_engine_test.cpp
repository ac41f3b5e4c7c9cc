// The text censor end to end: a frame with drawn text goes through the engine with the real
// text models, and the published picture is covered where the watched name and the e-mail
// address are, and nowhere else.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

#include <fstream>
#include <thread>

#include "camera_test_support.hpp"
#include "scoped_env.hpp"
#include "text_rendering.hpp"
#include "thread_names.hpp"
#include "time_limits.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/engine/engine_handle.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

// The same size as the P720 output in the settings, so rectangles of the drawn picture apply to
// the published one without scaling.
constexpr std::uint32_t kWidth = 1280, kHeight = 720;
constexpr int kPixelSize = 32;

// One published picture. It holds the whole NV12 buffer, but only the luma plane at its start is
// measured.
struct Luma {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> nv12;
  // Share of the pixels of `r` (clipped to the picture) brighter than mid-grey.
  double bright_share(const QRect& r) const {
    std::size_t bright = 0, all = 0;
    for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), static_cast<int>(height) - 1); ++y)
      for (int x = std::max(r.left(), 0); x <= std::min(r.right(), static_cast<int>(width) - 1); ++x, ++all)
        bright += nv12[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] > 128 ? 1 : 0;
    // An empty or wholly clipped rectangle gives 0, which reads the same as covered, so callers
    // must pass one that lies inside the picture.
    return all == 0 ? 0.0 : static_cast<double>(bright) / static_cast<double>(all);
  }
};

class TextCensorEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(section.create());
    backend->section_name = section.name();
    // The tests address these lines by position: 0 holds the name, 1 the address and 2 harmless
    // text that must stay visible.
    drawn = detect::testing::render_frame(kWidth, kHeight, kPixelSize,
                                          {{"Signed: Kerstin Wagner", {60, 150}},
                                           {"anna.schmidt@example.com", {60, 300}},
                                           {"The weather is fine today", {60, 450}}});
    // Gives the R, G, B, A byte order that the frame expects; at four bytes per pixel the rows
    // have no padding, so the buffer can be copied in one piece.
    const QImage rgba = drawn.image.convertToFormat(QImage::Format_RGBA8888);
    auto frame = media::Frame::rgba(kWidth, kHeight, {rgba.constBits(), rgba.constBits() + rgba.sizeInBytes()});
    ASSERT_TRUE(frame);
    deps = default_engine_deps();
    deps.camera_backend = backend;
    // Stands in for a real capture: a thread sends the same picture about every 30 ms until the
    // stop flag is set.
    deps.start_capture = [frame = *frame](const core::SourceId&, const media::CaptureRequest&,
                                          media::FrameSink sink) -> core::Result<media::CaptureHandle> {
      auto stop = media::make_stop_flag();
      // The thread is detached, so it owns all it uses, by copy or by move, and touches nothing of
      // the fixture.
      std::thread([stop, sink = std::move(sink), frame]() mutable {
        while (!media::stop_requested(stop)) {
          sink.send(frame, core::SteadyClock::now());
          std::this_thread::sleep_for(30ms);
        }
      }).detach();
      // The handle shares the flag with the thread, which looks at it before each frame and so
      // ends within about one pause.
      return media::CaptureHandle::thread(stop);
    };
  }

  // Every other guard is off, so what gets covered comes from the text censor alone. Black as the
  // censor colour makes a covered area measurable as a bright share near 0.
  static core::Settings text_settings() {
    core::Settings settings;
    settings.source = core::SourceId{core::SourceId::TestPattern{}};
    settings.resolution = core::Resolution::P720;
    settings.frame_rate = core::FrameRate::Fps30;
    settings.model = core::Model::Fast;
    settings.protection_enabled = true;
    settings.nudity_guard = false;
    settings.scene_guard = false;
    settings.scan_before_show = false;
    settings.style = core::Style::Color;
    settings.censor_color = {0, 0, 0};
    settings.virtual_camera = true;
    settings.text_guard = true;
    settings.text_terms = {"Kerstin Wagner"};
    settings.text_system_names = false;
    settings.text_emails = true;
    settings.text_phones = false;
    return settings;
  }

  // Gives nullopt as long as the section holds no frame.
  std::optional<Luma> published() {
    auto frame = section.latest_frame();
    if (!frame) return std::nullopt;
    return Luma{frame->width, frame->height, std::move(frame->nv12)};
  }
  std::uint64_t sequence() { return section.header().sequence; }

  // The glyphs of `part` within the drawn line `line`, shrunk by a few pixels.
  QRect part_of(std::size_t line, const std::string& before, const std::string& part) const {
    // Has to be the font and size the line was drawn with, or the measured offsets miss the
    // glyphs.
    QFont font("DejaVu Sans");
    font.setPixelSize(kPixelSize);
    const QFontMetrics metrics(font);
    const QRect bounds = drawn.lines.at(line).bounds;
    // The part starts where the text before it ends: for the name, the line's left edge plus the
    // width of "Signed: ".
    const int left = bounds.left() + metrics.horizontalAdvance(QString::fromStdString(before));
    return QRect(left, bounds.top(), metrics.horizontalAdvance(QString::fromStdString(part)), bounds.height())
        .adjusted(4, 2, -4, -2);
  }

  vcam::testing::LibrarySection section;
  std::shared_ptr<vcam::testing::FakeCameraBackend> backend = std::make_shared<vcam::testing::FakeCameraBackend>();
  detect::testing::RenderedFrame drawn;
  EngineDeps deps;
};

TEST_F(TextCensorEngine, TheWatchedNameAndTheAddressAreCoveredAndNothingElse) {
  auto handle = EngineHandle::start(text_settings(), [] {}, deps);
  const QRect name = part_of(0, "Signed: ", "Kerstin Wagner");
  // Only the start of the word, because the cover reaches a little past the name and could touch
  // the word's end.
  const QRect signed_word = part_of(0, "", "Sign");
  const QRect address = drawn.lines.at(1).bounds.adjusted(4, 2, -4, -2);
  const QRect weather = drawn.lines.at(2).bounds;

  // Until the text models are ready every frame goes out fully covered; then each frame is
  // covered where the newest result found something.
  int covered_while_loading = 0;
  std::optional<Luma> censored;
  std::uint64_t seen = 0;
  const auto end = core::SteadyClock::now() + testing::time_limit(90s);
  while (core::SteadyClock::now() < end && !censored) {
    // The frame is fetched before the status. If the status still says not ready, the frame is
    // older than that and must be covered; the other way round, the models could become ready in
    // between and a rightly uncovered frame would fail the test.
    auto frame = published();
    const auto status = handle.shared().status.copy();
    ASSERT_FALSE(status.text_error) << *status.text_error;
    const bool ready = status.text_ready;
    // Looks at a frame only when the sequence has moved on, so an unchanged picture is not counted
    // twice.
    if (frame && sequence() != seen) {
      seen = sequence();
      if (!ready) {
        // The weather line never holds a hit, so it is dark only while the whole picture is
        // covered.
        ASSERT_LT(frame->bright_share(weather), 0.01) << "a frame went out uncovered while the models loaded";
        ++covered_while_loading;
      } else if (frame->bright_share(weather) > 0.3 && frame->bright_share(name) < 0.01 &&
                 frame->bright_share(address) < 0.01) {
        censored = std::move(frame);
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  const auto status = handle.shared().status.copy();
  ASSERT_TRUE(censored) << "no covered frame; text error: " << status.text_error.value_or("none")
                        << ", lines: " << handle.shared().stats.copy().text_lines;
  // Without a frame seen during loading, the check inside the loop would have proved nothing.
  EXPECT_GT(covered_while_loading, 0);
  EXPECT_TRUE(status.text_ready);
  EXPECT_FALSE(status.text_error);
  EXPECT_GT(censored->bright_share(signed_word), 0.3);
  const auto stats = handle.shared().stats.copy();
  // All three drawn lines count, including the one without a hit.
  EXPECT_EQ(stats.text_lines, 3u);
  EXPECT_GT(stats.text_infer_ms, 0.0F);
  EXPECT_GT(stats.text_ms, 0.0F);
}

TEST_F(TextCensorEngine, StoppingEndsBothTextThreadsBeforeTheEngineThreadEnds) {
  // Outlives the inner block, so it also captures what is logged while the handle is torn down.
  const core::CapturedLog log;
  {
    auto handle = EngineHandle::start(text_settings(), [] {}, deps);
    const auto end = core::SteadyClock::now() + testing::time_limit(90s);
    // A line count above zero means that a check has passed through detection and reading, so both
    // threads exist when the names are listed.
    while (core::SteadyClock::now() < end && handle.shared().stats.copy().text_lines == 0)
      std::this_thread::sleep_for(10ms);
    ASSERT_GT(handle.shared().stats.copy().text_lines, 0u)
        << "text error: " << handle.shared().status.copy().text_error.value_or("none");
    // "veilcaster-text" and "veilcaster-text-read" both read so in the system's 15 bytes. Threads
    // made on them inherit the name (the sessions' pools, the driver's helpers), so whether the
    // name is gone afterwards says nothing; the teardown's own count does.
    const auto names = testing::thread_names();
    EXPECT_GE(std::count(names.begin(), names.end(), "veilcaster-text"), 2);
  }
  // The block has ended and the handle with it, so a teardown that left threads running would have
  // logged by now.
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Hintergrund-Thread(s) laufen nach "), 0u);
}

TEST_F(TextCensorEngine, TextModelsThatCannotLoadLeaveTheOtherChecksToIt) {
  // The process id keeps test processes running side by side out of each other's folder.
  const auto folder = std::filesystem::temp_directory_path() / ("veilcaster-text-models-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // engine looks for it.
  std::ofstream(folder / "ocr-rec.onnx") << "not a model";
  const detect::testing::ScopedEnv models("VEILCASTER_MODELS", folder.string());
  const core::CapturedLog log;

  auto handle = EngineHandle::start(text_settings(), [] {}, deps);
  std::optional<Luma> frame;
  // A lambda, so that success can leave the loop at once and running out of time gives false.
  const bool shown = [&] {
    const auto end = core::SteadyClock::now() + testing::time_limit(30s);
    while (core::SteadyClock::now() < end) {
      frame = published();
      // Waits for both: the reported error and a picture in which the harmless line is visible
      // again.
      if (handle.shared().status.copy().text_error && frame && frame->bright_share(drawn.lines.at(2).bounds) > 0.3)
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }();
  // Removed before the assertion, which would otherwise leave the folder behind when it fails.
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(shown) << "the picture never came through after the failed load";
  const auto status = handle.shared().status.copy();
  EXPECT_FALSE(status.text_ready);
  EXPECT_NE(status.text_error->find("ocr-rec.onnx"), std::string::npos) << *status.text_error;
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Text-Modelle: "), 1u);
  // Failed for good: the text is shown as it is.
  EXPECT_GT(frame->bright_share(part_of(0, "Signed: ", "Kerstin Wagner")), 0.3);
}

}  // namespace
}  // namespace veilcaster::engine
