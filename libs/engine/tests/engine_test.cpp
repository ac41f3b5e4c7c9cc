// The engine end to end on the real GPU compositor (lavapipe): frames from a capture source go
// through ingest, pacing and composite into the shared frame section of the virtual camera.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "camera_test_support.hpp"
#include "scoped_env.hpp"
#include "thread_names.hpp"
#include "time_limits.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/core/thread.hpp"
#include "veilcaster/detect/model_files.hpp"
#include "veilcaster/engine/detection_regions.hpp"
#include "veilcaster/engine/engine_handle.hpp"
#include "veilcaster/vcam/shared_frame.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

struct PixelRect {
  std::uint32_t x, y, w, h;
};

// Frames of one colour, sent by a capture thread of the test at a fixed rate until stopped;
// optionally with a rectangle in the marker colour that the synthetic body-part models detect.
class SolidCapture {
 public:
  static constexpr std::uint32_t width = 64, height = 36;
  std::atomic<int> frames_to_send{-1};  // -1: without end
  std::atomic<int> starts{0};
  // Frames handed to the engine so far; shared with the detached sending thread.
  std::shared_ptr<std::atomic<int>> sent = std::make_shared<std::atomic<int>>(0);
  std::uint8_t red = 200, green = 40, blue = 40;
  std::optional<PixelRect> marker;
  // What the running capture reports of its source, as a capture thread would.
  std::shared_ptr<media::CaptureTrouble> trouble = std::make_shared<media::CaptureTrouble>();

  CaptureStarter starter() {
    return [this](const core::SourceId&, const media::CaptureRequest&,
                  media::FrameSink sink) -> core::Result<media::CaptureHandle> {
      ++starts;
      auto stop = media::make_stop_flag();
      std::vector<std::uint8_t> rgba(width * height * 4);
      for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::size_t x = (i / 4) % width, y = (i / 4) / width;
        const bool marked = marker && x >= marker->x && x < marker->x + marker->w && y >= marker->y &&
                            y < marker->y + marker->h;
        rgba[i] = marked ? 255 : red;
        rgba[i + 1] = marked ? 0 : green;
        rgba[i + 2] = marked ? 255 : blue;
        rgba[i + 3] = 255;
      }
      auto frame = media::Frame::rgba(width, height, std::move(rgba)).value();
      int budget = frames_to_send.load();
      std::thread([stop, sink = std::move(sink), frame, budget, total = sent]() mutable {
        for (int sent = 0; !media::stop_requested(stop) && (budget < 0 || sent < budget); ++sent) {
          sink.send(frame, core::SteadyClock::now());
          ++*total;
          std::this_thread::sleep_for(10ms);
        }
      }).detach();
      return media::CaptureHandle::reporting_thread(stop, trouble);
    };
  }
};

core::Settings quiet_settings() {
  core::Settings settings;
  settings.source = core::SourceId{core::SourceId::TestPattern{}};
  settings.resolution = core::Resolution::P720;
  settings.frame_rate = core::FrameRate::Fps30;
  settings.protection_enabled = false;
  settings.text_guard = false;
  settings.virtual_camera = true;
  return settings;
}

// The body-part check on, covering in black, so a covered frame is easy to see.
core::Settings guarded_settings() {
  core::Settings settings = quiet_settings();
  settings.protection_enabled = true;
  settings.nudity_guard = true;
  settings.scene_guard = false;
  settings.style = core::Style::Color;
  settings.censor_color = {0, 0, 0};
  return settings;
}

// Whether a 1280x720 frame is black at its corners and its centre.
bool covered_whole_at_720p(const vcam::testing::PublishedFrame& frame) {
  if (frame.width != 1280) return false;
  for (auto [x, y] : {std::pair{4u, 4u}, {1275u, 4u}, {640u, 360u}, {4u, 715u}, {1275u, 715u}})
    if (frame.luma(x, y) >= 20) return false;
  return true;
}

// A body-part model that finds nothing, taking the given time for each frame.
DetectorLoader loader_finding_nothing_after(core::Duration per_frame) {
  struct SlowEmptyDetector final : LoadedDetector {
    explicit SlowEmptyDetector(core::Duration time) : time(time) {}
    core::Result<Result> detect(std::vector<float>, float, const std::vector<std::uint8_t>&,
                                const std::array<float, 4>&, const detect::RunStop&) override {
      std::this_thread::sleep_for(time);
      return Result{};
    }
    core::Duration time;
  };
  return [per_frame](std::uint8_t, std::uint32_t, std::uint32_t) -> core::Result<std::unique_ptr<LoadedDetector>> {
    return std::make_unique<SlowEmptyDetector>(per_frame);
  };
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(section.create());
    backend->section_name = section.name();
    deps = default_engine_deps();
    deps.camera_backend = backend;
    deps.start_capture = capture.starter();
  }

  template <class Predicate>
  bool wait_for(Predicate predicate, core::Duration limit = 30s) {
    const auto end = core::SteadyClock::now() + testing::time_limit(limit);
    while (core::SteadyClock::now() < end) {
      if (predicate()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return predicate();
  }

  // The newest published frame, or nullopt when none was published.
  using Published = vcam::testing::PublishedFrame;
  std::optional<Published> published() { return section.latest_frame(); }
  // The newest published frame's luma at its centre, or nullopt when none was published.
  std::optional<std::uint8_t> published_centre_luma() {
    auto frame = published();
    if (!frame) return std::nullopt;
    return frame->luma(frame->width / 2, frame->height / 2);
  }
  std::uint64_t published_sequence() { return section.header().sequence; }

  // Restarts the capture with the blue picture the synthetic scene model flags, at 1080p.
  void show_blue_picture_at_1080p(EngineHandle& handle, core::Settings& settings) {
    capture.red = 40, capture.green = 40, capture.blue = 255;
    settings.resolution = core::Resolution::P1080;
    handle.apply_settings(settings);
  }
  // Whether an insights sample counted frames that the scene check itself held as dense, with
  // several crops active. The first covered frames after a change may be the failsafe's, while
  // the body-part check lags on a loaded machine: the scene check's cover is known from this.
  static bool scene_check_held_the_picture_dense(EngineHandle& handle) {
    const auto samples = handle.shared().insights.copy();
    return std::any_of(samples.begin(), samples.end(), [](const InsightsSample& sample) {
      return sample.scene_dense_frames > 0 && sample.scene_crops_max >= 4;
    });
  }
  // A 1080p frame covered by one region over the whole picture: a rounded rectangle, so the
  // points lie inside its feathered edge.
  static bool covered_whole_at_1080p(const Published& frame) {
    if (frame.width != 1920) return false;
    for (auto [x, y] : {std::pair{960u, 540u}, {300u, 540u}, {1620u, 540u}, {960u, 150u}, {960u, 930u}})
      if (frame.luma(x, y) >= 20) return false;
    return true;
  }

  vcam::testing::LibrarySection section;
  std::shared_ptr<vcam::testing::FakeCameraBackend> backend = std::make_shared<vcam::testing::FakeCameraBackend>();
  SolidCapture capture;
  EngineDeps deps;
};

TEST_F(EngineTest, FramesFlowToTheVirtualCameraAndTheStatistics) {
  auto handle = EngineHandle::start(quiet_settings(), [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return published_sequence() >= 10; })) << "no frames were published";
  const auto status = handle.shared().status.copy();
  EXPECT_TRUE(status.capturing);
  EXPECT_EQ(status.vcam, VcamState::Connected);
  EXPECT_FALSE(status.capture_error);
  // The rate is measured over windows of half a second; its value depends on the machine.
  ASSERT_TRUE(wait_for([&] { return handle.shared().stats.copy().output_fps > 0.0f; }))
      << "output fps " << handle.shared().stats.copy().output_fps;
  const auto stats = handle.shared().stats.copy();
  EXPECT_EQ(stats.output_size, (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
  EXPECT_NE(stats.gpu.find("Vulkan"), std::string::npos);
  EXPECT_FALSE(stats.nsfw_active);
  // Red-ish source: its luma in the NV12 output, well above black.
  EXPECT_GT(published_centre_luma().value_or(0), 50);

  // Once a second the engine keeps a sample of its counters and the process's load.
  ASSERT_TRUE(wait_for([&] { return !handle.shared().insights.copy().empty(); }));
  const auto sample = handle.shared().insights.copy().front();
  EXPECT_GT(sample.captured, 0u);
  EXPECT_GT(sample.sent, 0u);
  EXPECT_GT(sample.ram_mb, 1.0f);
  EXPECT_GT(sample.render_ms, 0.0f);
  EXPECT_GT(sample.gpu_draw_ms, 0.0f);  // counted apart from the engine thread's render time
}

TEST_F(EngineTest, ASourceThatStopsDeliveringIsShownUntilItDeliversAgain) {
  auto handle = EngineHandle::start(quiet_settings(), [] {}, deps);
  auto capture_error = [&] { return handle.shared().status.copy().capture_error; };
  ASSERT_TRUE(wait_for([&] { return handle.shared().status.copy().capturing; }));
  capture.trouble->report("Fenster nicht mehr verfügbar");
  EXPECT_TRUE(wait_for([&] { return capture_error() == "Fenster nicht mehr verfügbar"; }));
  capture.trouble->clear();
  EXPECT_TRUE(wait_for([&] { return !capture_error(); })) << *capture_error();

  // A new source starts without the old one's trouble.
  capture.trouble->report("Fenster nicht mehr verfügbar");
  ASSERT_TRUE(wait_for([&] { return capture_error().has_value(); }));
  capture.trouble = std::make_shared<media::CaptureTrouble>();
  core::Settings other = quiet_settings();
  other.resolution = core::Resolution::P1080;
  handle.apply_settings(other);
  EXPECT_TRUE(wait_for([&] { return !capture_error() && capture.starts.load() == 2; }));
}

TEST_F(EngineTest, BlackoutBlacksTheOutputAndReleasingItRestoresIt) {
  auto handle = EngineHandle::start(quiet_settings(), [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return published_centre_luma().value_or(0) > 50; }));
  handle.send(Blackout{true});
  EXPECT_TRUE(wait_for([&] { return published_centre_luma().value_or(255) < 20; }));
  handle.send(Blackout{false});
  EXPECT_TRUE(wait_for([&] { return published_centre_luma().value_or(0) > 50; }));
}

TEST_F(EngineTest, ACompositorThatCannotBeBuiltShowsItsErrorChain) {
  deps.make_compositor = []() -> core::Result<std::unique_ptr<media::gpu::Compositor>> {
    return core::fail(core::Error("no device").context("GPU-Gerät"));
  };
  auto handle = EngineHandle::start(quiet_settings(), [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return handle.shared().status.copy().capture_error.has_value(); }));
  EXPECT_EQ(*handle.shared().status.copy().capture_error, "GPU-Gerät: no device");
  EXPECT_EQ(capture.starts.load(), 0);
  handle.apply_settings(quiet_settings());  // discarded silently: the engine has ended
}

TEST_F(EngineTest, AFailingCameraIsRetriedAndShownNotInstalled) {
  backend->registered = false;
  auto handle = EngineHandle::start(quiet_settings(), [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return handle.shared().status.copy().vcam == VcamState::NotInstalled; }));
  // One attempt at the start and one every 2 s after it: never sooner. A loaded machine can
  // hold the loop up past an attempt's time, but not at every one of them.
  ASSERT_TRUE(wait_for([&] { return backend->times_of("registered?").size() >= 5; }))
      << "the camera was not tried again";
  const auto attempts = backend->times_of("registered?");
  core::Duration closest = std::chrono::hours(1);
  for (std::size_t i = 1; i < attempts.size(); ++i) {
    const core::Duration spacing = attempts[i] - attempts[i - 1];
    EXPECT_GE(spacing, 2s) << "attempt " << i;
    closest = std::min(closest, spacing);
  }
  EXPECT_LT(closest, testing::time_limit(2s + 500ms)) << "no attempt came 2 s after the one before";
  EXPECT_EQ(handle.shared().status.copy().vcam, VcamState::NotInstalled);
  auto off = quiet_settings();
  off.virtual_camera = false;
  handle.apply_settings(off);
  EXPECT_TRUE(wait_for([&] { return handle.shared().status.copy().vcam == VcamState::Off; }));
}

TEST_F(EngineTest, WithoutABodyPartModelEveryFrameIsFullyCovered) {
  deps.detector_loader = [](std::uint8_t model, std::uint32_t,
                            std::uint32_t) -> core::Result<std::unique_ptr<LoadedDetector>> {
    return std::unexpected(detect::model_not_found_error(detector_model_file(model)));
  };
  auto settings = guarded_settings();
  auto handle = EngineHandle::start(settings, [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return handle.shared().status.copy().detector_error.has_value(); }));
  EXPECT_NE(handle.shared().status.copy().detector_error->find("640m.onnx"), std::string::npos);
  EXPECT_FALSE(handle.shared().status.copy().detector_ready);
  ASSERT_TRUE(wait_for([&] { return handle.shared().stats.copy().failsafe_frames >= 5; }));
  // Covered whole without a single region.
  EXPECT_TRUE(handle.shared().stats.copy().nsfw_active);
  EXPECT_EQ(handle.shared().stats.copy().active_regions, 0u);
  EXPECT_TRUE(handle.shared().regions.copy().empty());
  auto frame = published();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(covered_whole_at_720p(*frame));
}

// A body-part model that finds the same boxes (in output fractions) in every picture.
DetectorLoader finding(std::vector<detect::DetectionBox> boxes) {
  struct FixedBoxes final : LoadedDetector {
    std::vector<detect::DetectionBox> boxes;
    core::Result<Result> detect(std::vector<float>, float, const std::vector<std::uint8_t>&,
                                const std::array<float, 4>&, const detect::RunStop&) override {
      return Result{boxes, std::chrono::milliseconds(1)};
    }
  };
  return [boxes](std::uint8_t, std::uint32_t, std::uint32_t) -> core::Result<std::unique_ptr<LoadedDetector>> {
    auto detector = std::make_unique<FixedBoxes>();
    detector->boxes = boxes;
    return detector;
  };
}

TEST_F(EngineTest, RegionsCoverTheWholeFrameInTheWholeFrameScopeOrWhenTooManyToDraw) {
  const detect::DetectionBox corner{0.9f, 0.02f, 0.02f, 0.05f, 0.05f, 3};
  std::vector<detect::DetectionBox> scattered;  // 65 boxes far apart: more than can be drawn
  for (int i = 0; i < 65; ++i)
    // NOLINTNEXTLINE(bugprone-integer-division): i / 13 is the row of a 13-column grid
    scattered.push_back({0.9f, 0.02f + 0.07f * static_cast<float>(i % 13), 0.05f + 0.18f * static_cast<float>(i / 13),
                         0.01f, 0.01f, 3});
  struct Case {
    const char* what;
    core::Scope scope;
    std::vector<detect::DetectionBox> boxes;
    std::size_t regions;  // the overlay's regions
    std::uint64_t drawn;  // active_regions
    bool covered_whole;
  };
  const Case cases[] = {
      {"one region in the whole-frame scope", core::Scope::FullFrame, {corner}, 1, 1, true},
      {"no region in the whole-frame scope", core::Scope::FullFrame, {}, 0, 0, false},
      {"one region in the boxes scope", core::Scope::Regions, {corner}, 1, 1, false},
      {"65 regions", core::Scope::Regions, scattered, 65, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto settings = guarded_settings();
    settings.scope = c.scope;
    settings.labels = {core::Label::FemaleBreastExposed};
    settings.censor_area = 0.0f;
    EngineDeps armed = deps;
    armed.detector_loader = finding(c.boxes);
    auto handle = EngineHandle::start(settings, [] {}, armed);
    // Frames covered by the failsafe (while the model loads, or a check comes late on a loaded
    // machine) carry no region; once the detector's answers are drawn, every frame looks so.
    std::string last;
    const bool shown = wait_for(
        [&] {
          const auto stats = handle.shared().stats.copy();
          const std::size_t regions = handle.shared().regions.copy().size();
          auto frame = published();
          if (!frame) return false;
          const bool covered = covered_whole_at_720p(*frame);
          last = fmt::format("overlay regions {}, drawn {}, nsfw {}, covered whole {}, centre luma {}", regions,
                             stats.active_regions, stats.nsfw_active, covered, frame->luma(640, 360));
          return regions == c.regions && stats.active_regions == c.drawn && stats.nsfw_active == (c.regions > 0) &&
                 covered == c.covered_whole && (c.covered_whole || frame->luma(640, 360) > 50);
        },
        60s);
    ASSERT_TRUE(shown) << last;
    // Where the whole frame is to be covered, every frame is: a failsafe cover looks the same,
    // so none may go out with only its regions drawn.
    const auto watch_until = core::SteadyClock::now() + 2s;
    while (c.covered_whole && core::SteadyClock::now() < watch_until) {
      auto frame = published();
      ASSERT_TRUE(frame);
      ASSERT_TRUE(covered_whole_at_720p(*frame)) << "centre luma " << int{frame->luma(640, 360)};
      std::this_thread::sleep_for(5ms);
    }
    if (c.regions > kMaxRegions) {
      EXPECT_TRUE(wait_for([&] {
        const auto samples = handle.shared().insights.copy();
        return std::any_of(samples.begin(), samples.end(),
                           [](const InsightsSample& s) { return s.overflow_frames > 0; });
      })) << "no render counted as overflowing";
    }
  }
}

TEST_F(EngineTest, ADetectedMarkerIsCoveredWhereItIsAndNowhereElse) {
  const detect::testing::ScopedEnv models("VEILCASTER_MODELS",
                                          (std::filesystem::path(VEILCASTER_DETECTOR_MODELS) / "marker").string());
  // The source fills the 1280x720 output 20 times over; the marker model reports class 3 at 0.9.
  capture.red = 40, capture.green = 200, capture.blue = 40;
  capture.marker = PixelRect{8, 6, 16, 12};
  auto settings = guarded_settings();
  settings.labels = {core::Label::FemaleBreastExposed};
  // The box (x 160..480, y 120..360 in output pixels) made square and doubled: the region
  // x 0..640, y 0..560, whose rounded, feathered edge stays well clear of the marker.
  settings.censor_area = 1.0f;
  settings.scan_before_show = true;
  auto handle = EngineHandle::start(settings, [] {}, deps);

  // Until the picture comes through, every frame that goes out must have the marker covered:
  // each waits for its own check, and before the model is ready frames are covered whole.
  std::uint64_t seen = 0;
  std::optional<Published> shown;
  const auto end = core::SteadyClock::now() + testing::time_limit(30s);
  while (core::SteadyClock::now() < end) {
    auto frame = published();
    if (frame && published_sequence() != seen) {
      seen = published_sequence();
      ASSERT_LT(frame->luma(320, 240), 20) << "the marker went out uncovered";
      if (frame->luma(1000, 650) > 100) {
        shown = std::move(frame);
        break;
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(shown) << "the picture never came through; detector error: "
                     << handle.shared().status.copy().detector_error.value_or("none");
  EXPECT_TRUE(handle.shared().status.copy().detector_ready);

  // The same picture without protection, for what "unchanged" means.
  settings.protection_enabled = false;
  handle.apply_settings(settings);
  std::optional<Published> plain;
  ASSERT_TRUE(wait_for([&] {
    plain = published();
    return plain && plain->luma(320, 240) > 50;
  }));

  // Every marker pixel black; beyond the region (2 pixels of slack for its scaled edge) the
  // picture as it is without protection.
  int marker_seen = 0, changed = 0;
  for (std::uint32_t y = 0; y < shown->height; ++y) {
    for (std::uint32_t x = 0; x < shown->width; ++x) {
      const bool marker = x >= 160 && x < 480 && y >= 120 && y < 360;
      const bool beyond = x >= 642 || y >= 562;
      if (marker && shown->luma(x, y) >= 20) ++marker_seen;
      if (beyond && shown->luma(x, y) != plain->luma(x, y)) ++changed;
    }
  }
  EXPECT_EQ(marker_seen, 0);
  EXPECT_EQ(changed, 0);
}

TEST_F(EngineTest, AFailsafeCoveredPictureStaysCoveredWhenDrawnAgainUntilItsCheckAnswers) {
  // One frame only (a still screen), so after it goes out the engine keeps drawing it again on
  // every timeout.
  capture.frames_to_send = 1;
  auto settings = guarded_settings();
  // A model that answers only after the failsafe has covered the frame; it finds nothing.
  deps.detector_loader = loader_finding_nothing_after(3s);
  auto handle = EngineHandle::start(settings, [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return handle.shared().stats.copy().failsafe_frames >= 1; }))
      << "frames out " << published_sequence() << ", detector ready " << handle.shared().status.copy().detector_ready;
  const auto sequence = published_sequence();
  ASSERT_TRUE(wait_for([&] { return published_sequence() >= sequence + 5; }));  // re-renders
  EXPECT_LT(published_centre_luma().value_or(255), 20);
  // Once the check has answered, the drawn-again picture shows what it found: nothing to cover.
  EXPECT_TRUE(wait_for([&] { return published_centre_luma().value_or(0) > 60; }))
      << "centre luma " << int(published_centre_luma().value_or(0));
}

TEST_F(EngineTest, AStillPictureCoveredWhileTheModelLoadedIsCheckedOnceItIsReady) {
  // A still screen: one frame, and nothing new while nothing changes.
  capture.frames_to_send = 1;
  auto settings = guarded_settings();
  // The model finishes loading only after that frame has gone out fully covered; it finds nothing.
  struct EmptyDetector final : LoadedDetector {
    core::Result<Result> detect(std::vector<float>, float, const std::vector<std::uint8_t>&,
                                const std::array<float, 4>&, const detect::RunStop&) override {
      return Result{};
    }
  };
  auto covered_out = std::make_shared<std::atomic<bool>>(false);
  deps.detector_loader = [covered_out](std::uint8_t, std::uint32_t,
                                       std::uint32_t) -> core::Result<std::unique_ptr<LoadedDetector>> {
    const auto end = core::SteadyClock::now() + 200s;
    while (!covered_out->load() && core::SteadyClock::now() < end) std::this_thread::sleep_for(5ms);
    return std::make_unique<EmptyDetector>();
  };
  auto handle = EngineHandle::start(settings, [] {}, deps);
  // The first frames wait for the GPU's pipelines, which a busy machine builds slowly.
  ASSERT_TRUE(wait_for([&] { return handle.shared().stats.copy().failsafe_frames >= 1 && published(); }, 120s));
  EXPECT_LT(published_centre_luma().value_or(255), 20);
  covered_out->store(true);
  ASSERT_TRUE(wait_for([&] { return handle.shared().status.copy().detector_ready; }));
  EXPECT_TRUE(wait_for([&] { return published_centre_luma().value_or(0) > 60; }, 120s))
      << "centre luma " << int(published_centre_luma().value_or(0)) << " after " << published_sequence()
      << " frames out";
  EXPECT_EQ(capture.starts.load(), 1);
}

TEST_F(EngineTest, AStillPictureWhoseLastFrameCameWhileTheDetectorWasBusyIsCheckedOnceItIsFree) {
  // Two frames, then a still screen: the second comes while the detector works on the first, so
  // it gets no job, and no newer frame will come to be checked in its place.
  capture.frames_to_send = 2;
  auto settings = guarded_settings();
  deps.detector_loader = loader_finding_nothing_after(500ms);
  auto handle = EngineHandle::start(settings, [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return published_centre_luma().value_or(0) > 60; }, 120s))
      << "the still picture never came through uncovered; " << handle.shared().stats.copy().failsafe_frames
      << " frames by the failsafe";
  // Drawn again on every timeout (two frame intervals): well past the failsafe's second.
  const auto sequence = published_sequence();
  ASSERT_TRUE(wait_for([&] { return published_sequence() >= sequence + 45; }, 60s));
  EXPECT_GT(published_centre_luma().value_or(0), 60)
      << "the still picture went out covered and stayed so; " << handle.shared().stats.copy().failsafe_frames
      << " frames by the failsafe";
  EXPECT_EQ(capture.sent->load(), 2);
}

TEST_F(EngineTest, SwitchingTheModelEndsTheRunTheOldOneIsIn) {
  // The large model's runs never end by themselves: only the stop ends one.
  struct EndlessDetector final : LoadedDetector {
    std::shared_ptr<std::atomic<int>> stopped_runs;
    std::shared_ptr<std::atomic<bool>> running;
    core::Result<Result> detect(std::vector<float>, float, const std::vector<std::uint8_t>&,
                                const std::array<float, 4>&, const detect::RunStop& stop) override {
      running->store(true);
      const auto end = core::SteadyClock::now() + 600s;
      while (!stop.requested() && core::SteadyClock::now() < end) std::this_thread::sleep_for(2ms);
      if (!stop.requested()) return Result{};
      ++*stopped_runs;
      return core::fail("Inferenz: abgebrochen");
    }
  };
  struct EmptyDetector final : LoadedDetector {
    core::Result<Result> detect(std::vector<float>, float, const std::vector<std::uint8_t>&,
                                const std::array<float, 4>&, const detect::RunStop&) override {
      return Result{};
    }
  };
  auto stopped_runs = std::make_shared<std::atomic<int>>(0);
  auto running = std::make_shared<std::atomic<bool>>(false);
  deps.detector_loader = [=](std::uint8_t model, std::uint32_t,
                             std::uint32_t) -> core::Result<std::unique_ptr<LoadedDetector>> {
    if (model == static_cast<std::uint8_t>(core::Model::Fast)) return std::make_unique<EmptyDetector>();
    auto endless = std::make_unique<EndlessDetector>();
    endless->stopped_runs = stopped_runs;
    endless->running = running;
    return endless;
  };
  const core::CapturedLog log;
  auto settings = guarded_settings();
  settings.model = core::Model::Accurate;
  auto handle = EngineHandle::start(settings, [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return running->load(); }, 120s)) << "no frame reached the large model";
  EXPECT_LT(published_centre_luma().value_or(0), 20) << "a frame went out before its check answered";

  settings.model = core::Model::Fast;
  handle.apply_settings(settings);
  EXPECT_TRUE(wait_for([&] { return published_centre_luma().value_or(0) > 60; }, 120s))
      << "the picture stayed covered after the switch; runs stopped " << stopped_runs->load();
  EXPECT_EQ(stopped_runs->load(), 1);
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Erkennung: Inferenz: abgebrochen"), 0u) << "a stop is no failure";
}

TEST_F(EngineTest, PreviewAndWakeUpOnlyWhileAPreviewIsWanted) {
  std::atomic<int> wakeups{0};
  auto handle = EngineHandle::start(quiet_settings(), [&] { ++wakeups; }, deps);
  ASSERT_TRUE(wait_for([&] { return published_sequence() >= 5; }));
  EXPECT_EQ(wakeups.load(), 0);
  EXPECT_EQ(handle.shared().preview.copy(), nullptr);
  handle.shared().preview_wanted = true;
  ASSERT_TRUE(wait_for([&] { return wakeups.load() >= 3; }));
  auto preview = handle.shared().preview.copy();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(preview->preview().has_value());
  EXPECT_EQ(preview->preview()->width, 640u);  // half size unless the output window is open
  handle.shared().preview_full = true;
  ASSERT_TRUE(wait_for([&] {
    auto p = handle.shared().preview.copy();
    return p && p->preview() && p->preview()->width == 1280u;
  }));
}

TEST_F(EngineTest, ChangingOnlyCensorValuesDoesNotRestartTheCapture) {
  auto settings = quiet_settings();
  auto handle = EngineHandle::start(settings, [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return published_sequence() >= 3; }));
  settings.threshold = 0.7f;
  settings.style = core::Style::Pixelate;
  settings.strength = 0.2f;
  handle.apply_settings(settings);
  settings.frame_rate = core::FrameRate::Fps60;
  handle.apply_settings(settings);
  ASSERT_TRUE(wait_for([&] { return capture.starts.load() == 2; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(capture.starts.load(), 2);
}

TEST_F(EngineTest, SettingsSentBackToBackAreAppliedInOrder) {
  auto settings = quiet_settings();
  auto handle = EngineHandle::start(settings, [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return published_sequence() >= 3; }));
  settings.resolution = core::Resolution::P1080;
  handle.apply_settings(settings);
  settings.resolution = core::Resolution::P1440;
  handle.apply_settings(settings);
  EXPECT_TRUE(wait_for(
      [&] { return handle.shared().stats.copy().output_size == std::pair<std::uint32_t, std::uint32_t>{2560, 1440}; }));
  EXPECT_EQ(capture.starts.load(), 3);
}

TEST_F(EngineTest, ReleasingTheHandleRemovesTheCameraBeforeItReturns) {
  {
    auto handle = EngineHandle::start(quiet_settings(), [] {}, deps);
    ASSERT_TRUE(wait_for([&] { return handle.shared().status.copy().vcam == VcamState::Connected; }));
  }
  EXPECT_EQ(backend->count("remove"), 1u);
  EXPECT_EQ(backend->count("shutdown"), 1u);
}

TEST_F(EngineTest, APictureTheSceneModelFlagsGoesOutCoveredWhole) {
  // The synthetic scene model flags blue; the red picture passes.
  const detect::testing::ScopedEnv models("VEILCASTER_MODELS",
                                          (std::filesystem::path(VEILCASTER_DETECTOR_MODELS) / "scene").string());
  auto settings = guarded_settings();
  settings.scene_guard = true;
  auto handle = EngineHandle::start(settings, [] {}, deps);
  ASSERT_TRUE(wait_for([&] {
    const auto status = handle.shared().status.copy();
    return status.scene_ready && status.detector_ready;
  })) << "scene error: "
      << handle.shared().status.copy().scene_error.value_or("none");
  ASSERT_TRUE(wait_for([&] { return handle.shared().stats.copy().scene_ms > 0; }));
  std::this_thread::sleep_for(300ms);  // several scene runs
  EXPECT_TRUE(wait_for([&] { return published_centre_luma().value_or(0) > 50; }));

  // A blue picture from a restarted capture: covered whole once the crops are scored, and it
  // stays covered while the picture stays blue.
  show_blue_picture_at_1080p(handle, settings);
  ASSERT_TRUE(wait_for([&] {
    auto frame = published();
    return frame && covered_whole_at_1080p(*frame);
  })) << "the blue picture was never covered";
  // The insights samples count the frames drawn while the picture was held as dense.
  ASSERT_TRUE(wait_for([&] { return scene_check_held_the_picture_dense(handle); }));
  for (std::uint64_t seen = published_sequence(), checked = 0; checked < 10;) {
    ASSERT_TRUE(wait_for([&] { return published_sequence() != seen; }));
    seen = published_sequence();
    auto frame = published();
    ASSERT_TRUE(frame);
    EXPECT_TRUE(covered_whole_at_1080p(*frame)) << "frame " << checked;
    ++checked;
  }
  EXPECT_FALSE(handle.shared().status.copy().scene_error);
}

// A scene model slow on purpose: a batch of crops takes longer than half the 2.5 s hold of a
// fully covered picture, so the hold would run out while the check rests and runs again. The
// flagged picture must stay covered whole between two results.
TEST_F(EngineTest, ASlowSceneCheckKeepsAFlaggedPictureCoveredBetweenItsResults) {
  const detect::testing::ScopedEnv models("VEILCASTER_MODELS",
                                          (std::filesystem::path(VEILCASTER_DETECTOR_MODELS) / "slow-scene").string());
  auto settings = guarded_settings();
  settings.scene_guard = true;
  auto handle = EngineHandle::start(settings, [] {}, deps);
  ASSERT_TRUE(wait_for(
      [&] {
        const auto status = handle.shared().status.copy();
        return status.scene_ready && status.detector_ready;
      },
      120s))
      << "scene error: " << handle.shared().status.copy().scene_error.value_or("none");

  show_blue_picture_at_1080p(handle, settings);
  ASSERT_TRUE(wait_for(
      [&] {
        auto frame = published();
        return frame && covered_whole_at_1080p(*frame);
      },
      120s))
      << "the blue picture was never covered";
  // The watch starts once the scene check itself has covered the picture whole.
  ASSERT_TRUE(wait_for([&] { return scene_check_held_the_picture_dense(handle); }, 120s))
      << "the scene check never covered the blue picture whole";
  // Several results of the slow check, each one a batch of crops or more apart.
  const auto watch_until = core::SteadyClock::now() + 15s;
  std::size_t uncovered = 0, seen_frames = 0;
  for (std::uint64_t seen = published_sequence(); core::SteadyClock::now() < watch_until;) {
    if (!wait_for([&] { return published_sequence() != seen; }, 5s)) break;
    seen = published_sequence();
    auto frame = published();
    ASSERT_TRUE(frame);
    ++seen_frames;
    if (!covered_whole_at_1080p(*frame)) ++uncovered;
  }
  const float batch_ms = handle.shared().stats.copy().scene_ms;
  RecordProperty("scene_batch_ms", std::to_string(batch_ms));
  EXPECT_GT(seen_frames, 10u);
  EXPECT_EQ(uncovered, 0u) << "of " << seen_frames << " frames; a batch took " << batch_ms << " ms";
}

TEST_F(EngineTest, AFailedSceneModelIsShownAndFramesPassWithoutTheSceneCheck) {
  const detect::testing::ScopedEnv models(
      "VEILCASTER_MODELS", (std::filesystem::path(VEILCASTER_DETECTOR_MODELS) / "broken-scene").string());
  capture.red = 40, capture.green = 40, capture.blue = 255;  // what the scene model would flag
  auto settings = guarded_settings();
  settings.scene_guard = true;
  auto handle = EngineHandle::start(settings, [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return handle.shared().status.copy().scene_error.has_value(); }));
  const auto status = handle.shared().status.copy();
  EXPECT_THAT(*status.scene_error, ::testing::StartsWith("Modell laden: "));
  EXPECT_FALSE(status.scene_ready);
  ASSERT_TRUE(wait_for([&] { return handle.shared().status.copy().detector_ready; }));
  EXPECT_TRUE(wait_for([&] { return published_centre_luma().value_or(0) > 50; }))
      << "frames stayed covered after the scene model failed";
}

// An exception thrown on one of the engine's threads ends in that check's or the capture's error
// state; the program goes on and the handle still stops.
TEST_F(EngineTest, AnExceptionOnAnEngineThreadEndsInItsErrorState) {
  struct Case {
    const char* where;
    std::function<void(EngineDeps&)> arm;
    bool switch_source;  // the throwing capture start happens on a later settings change
    std::optional<std::string> Status::* error;
    std::string expected;
  };
  const CaptureStarter working = deps.start_capture;
  const Case cases[] = {
      {"compositor",
       [](EngineDeps& d) {
         d.make_compositor = []() -> core::Result<std::unique_ptr<media::gpu::Compositor>> {
           throw std::runtime_error("kein Gerät");
         };
       },
       false, &Status::capture_error, "kein Gerät"},
      {"capture start while running",
       [&](EngineDeps& d) {
         d.start_capture = [working](const core::SourceId& id, const media::CaptureRequest& request,
                                     media::FrameSink sink) -> core::Result<media::CaptureHandle> {
           if (id.is<core::SourceId::Display>()) throw std::bad_alloc();
           return working(id, request, std::move(sink));
         };
       },
       true, &Status::capture_error, "Engine angehalten: std::bad_alloc"},
      {"detector model load",
       [](EngineDeps& d) {
         d.detector_loader = [](std::uint8_t, std::uint32_t,
                                std::uint32_t) -> core::Result<std::unique_ptr<LoadedDetector>> {
           throw std::length_error("Modell zu groß");
         };
       },
       false, &Status::detector_error, "Modell zu groß"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    EngineDeps armed = deps;
    c.arm(armed);
    auto handle = EngineHandle::start(guarded_settings(), [] {}, armed);
    if (c.switch_source) {
      ASSERT_TRUE(wait_for([&] { return handle.shared().status.copy().capturing; }));
      auto display = guarded_settings();
      display.source = core::SourceId{core::SourceId::Display{1}};
      handle.apply_settings(display);
    }
    ASSERT_TRUE(wait_for([&] { return (handle.shared().status.copy().*c.error).has_value(); }));
    EXPECT_EQ(*(handle.shared().status.copy().*c.error), c.expected);
    if (c.error == &Status::detector_error) {
      // A check that failed this way covers every picture, as a missing model does.
      EXPECT_TRUE(wait_for([&] { return handle.shared().stats.copy().failsafe_frames >= 5; }));
      EXPECT_LT(published_centre_luma().value_or(255), 20);
    }
  }
}

// Red frames, or green ones while `green` is set, every 10 ms until stopped.
CaptureStarter switching_capture(std::shared_ptr<std::atomic<bool>> green) {
  return [green](const core::SourceId&, const media::CaptureRequest&,
                 media::FrameSink sink) -> core::Result<media::CaptureHandle> {
    const auto solid = [](std::uint8_t r, std::uint8_t g) {
      std::vector<std::uint8_t> rgba(64 * 36 * 4, 255);
      for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = 40;
      return media::Frame::rgba(64, 36, std::move(rgba)).value();
    };
    auto stop = media::make_stop_flag();
    std::thread([stop, sink = std::move(sink), green, red_frame = solid(200, 40),
                 green_frame = solid(40, 200)]() mutable {
      while (!media::stop_requested(stop)) {
        sink.send(green->load() ? green_frame : red_frame, core::SteadyClock::now());
        std::this_thread::sleep_for(10ms);
      }
    }).detach();
    return media::CaptureHandle::thread(stop);
  };
}

// Centre luma of the test colours in the output: black below 20, red between, green above 110.
enum class Shown { None, Black, Red, Green };
Shown classify(std::optional<std::uint8_t> luma) {
  if (!luma) return Shown::None;
  if (*luma < 20) return Shown::Black;
  return *luma < 110 ? Shown::Red : Shown::Green;
}

TEST_F(EngineTest, WithAStreamDelayTheCameraShowsTheFrameFromThatLongAgo) {
  auto green = std::make_shared<std::atomic<bool>>(false);
  deps.start_capture = switching_capture(green);
  auto settings = quiet_settings();
  settings.stream_delay_ms = 1500;
  const auto started = core::SteadyClock::now();
  auto handle = EngineHandle::start(settings, [] {}, deps);

  // Nothing rendered is older than the delay yet: only black frames of the output size go out.
  ASSERT_TRUE(wait_for([&] { return published_sequence() >= 2; }));
  while (core::SteadyClock::now() < started + 1200ms) {
    const auto frame = published();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 1280u);
    ASSERT_EQ(classify(frame->luma(640, 360)), Shown::Black);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(wait_for([&] { return classify(published_centre_luma()) == Shown::Red; }));
  // The buffer comes to hold more than a second of frames. Not necessarily at the first delayed
  // frame: where rendering paused for a while (a slow build), the frame after the one just sent
  // can be younger.
  EXPECT_TRUE(wait_for([&] { return handle.shared().stats.copy().delay_buffered_s > 1.0f; }))
      << handle.shared().stats.copy().delay_buffered_s << " s buffered";
  EXPECT_GT(handle.shared().stats.copy().delay_mb, 0.0f);

  // Every green frame is rendered after the switch, so none can reach the camera sooner than
  // the delay after it; until then the delayed red frames keep coming, never black, even where
  // rendering paused for longer than two frame intervals.
  const auto switched = core::SteadyClock::now();
  green->store(true);
  Shown shown = Shown::None;
  while (core::SteadyClock::now() < switched + testing::time_limit(30s)) {
    shown = classify(published_centre_luma());
    if (shown == Shown::Green) break;
    ASSERT_EQ(shown, Shown::Red);
    std::this_thread::sleep_for(2ms);
  }
  ASSERT_EQ(shown, Shown::Green);
  EXPECT_GE(core::SteadyClock::now() - switched, 1500ms);
}

TEST_F(EngineTest, DelayLiveBypassesTheDelayAndRebuildOrADelayChangeStartsItAgain) {
  auto settings = quiet_settings();
  settings.stream_delay_ms = 60'000;
  auto handle = EngineHandle::start(settings, [] {}, deps);
  ASSERT_TRUE(wait_for([&] { return published_sequence() >= 3; }));
  EXPECT_EQ(classify(published_centre_luma()), Shown::Black);

  handle.send(DelayLive{});
  ASSERT_TRUE(wait_for([&] { return classify(published_centre_luma()) == Shown::Red; }));
  EXPECT_TRUE(handle.shared().status.copy().delay_live);

  handle.send(DelayRebuild{});
  ASSERT_TRUE(wait_for([&] { return classify(published_centre_luma()) == Shown::Black; }));
  EXPECT_FALSE(handle.shared().status.copy().delay_live);

  handle.send(DelayLive{});
  ASSERT_TRUE(wait_for([&] { return handle.shared().status.copy().delay_live; }));
  settings.stream_delay_ms = 90'000;
  handle.apply_settings(settings);
  ASSERT_TRUE(wait_for([&] { return !handle.shared().status.copy().delay_live; }));
  EXPECT_TRUE(wait_for([&] { return classify(published_centre_luma()) == Shown::Black; }));
}

using testing::has_thread;

// The teardown's warning; the wait it names is longer under ThreadSanitizer.
constexpr std::string_view kStillRunning = "Hintergrund-Thread(s) laufen nach ";

TEST_F(EngineTest, StoppingEndsTheSceneThreadBeforeTheEngineThreadEnds) {
  const detect::testing::ScopedEnv models("VEILCASTER_MODELS",
                                          (std::filesystem::path(VEILCASTER_DETECTOR_MODELS) / "scene").string());
  const core::CapturedLog log;
  auto settings = guarded_settings();
  settings.scene_guard = true;
  {
    auto handle = EngineHandle::start(settings, [] {}, deps);
    ASSERT_TRUE(wait_for([&] { return handle.shared().stats.copy().scene_ms > 0; }));
    ASSERT_TRUE(has_thread("veilcaster-scen"));
  }
  // Without the warning the teardown saw the thread end, with all it held released. (Its name
  // says nothing afterwards: threads made on it inherit the name.)
  EXPECT_EQ(log.count(core::LogLevel::Warn, kStillRunning), 0u);
}

TEST_F(EngineTest, StoppingWithTheStreamDelayOnLeavesNoDelayWorkerBehind) {
  auto settings = quiet_settings();
  settings.resolution = core::Resolution::P2160;  // frames that take the workers a while
  settings.stream_delay_ms = 60'000;
  const core::CapturedLog log;
  {
    auto handle = EngineHandle::start(settings, [] {}, deps);
    ASSERT_TRUE(wait_for([&] { return handle.shared().stats.copy().delay_mb > 0.0f; }));
    ASSERT_TRUE(has_thread("veilcaster-dela"));
  }
  EXPECT_FALSE(has_thread("veilcaster-dela")) << "a delay worker outlived the engine thread";
  EXPECT_EQ(log.count(core::LogLevel::Warn, kStillRunning), 0u);
}

TEST_F(EngineTest, StoppingDuringALongSceneRunWaitsABoundedTimeAndSaysSo) {
  // A scene run of 20 s or more: the scene thread cannot stop inside it.
  const detect::testing::ScopedEnv models("VEILCASTER_MODELS", VEILCASTER_SLOW_MODELS);
  core::set_log_filter(core::LogFilter::parse("info,veilcaster_engine::scene=debug"));
  const core::CapturedLog log;
  auto settings = guarded_settings();
  settings.scene_guard = true;
  {
    auto handle = EngineHandle::start(settings, [] {}, deps);
    ASSERT_TRUE(wait_for([&] { return log.count(core::LogLevel::Debug, "Szenen-Lauf") > 0; }, 60s));
  }
  core::set_log_filter(core::LogFilter{});
  EXPECT_EQ(backend->count("remove"), 1u);
  EXPECT_EQ(log.count(core::LogLevel::Warn, kStillRunning), 1u);
  // The run goes on after the engine thread has ended; the process then exits while it runs.
  EXPECT_TRUE(has_thread("veilcaster-scen"));
}

TEST(DelayWorkers, CountFollowsTheProcessors) {
  const std::pair<unsigned, unsigned> cases[] = {{0, 4}, {1, 2}, {2, 2}, {4, 4}, {8, 6}, {64, 6}};
  for (auto [processors, workers] : cases) EXPECT_EQ(delay_worker_count(processors), workers) << processors;
}

}  // namespace
}  // namespace veilcaster::engine
