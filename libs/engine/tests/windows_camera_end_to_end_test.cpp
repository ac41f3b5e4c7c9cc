// The engine and the camera library together, as Windows code: the engine publishes the test
// pattern into the shared frame section, and veilcaster_camera.dll, loaded and driven by the
// camera library's test host as the system's camera stack would, serves it. The camera stack
// itself is the one stand-in: the virtual camera it would create is accepted as created.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "camera_host.hpp"
#include "veilcaster/engine/engine_deps.hpp"
#include "veilcaster/engine/engine_handle.hpp"
#include "veilcaster/vcam/camera_backend.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

// The system's own backend (registry, Media Foundation, the named section) with the one thing
// Wine has no part for: the virtual camera object, which on Windows 11 makes the system load the
// camera library. Here the test host loads it.
class HostedCameraBackend final : public vcam::VirtualCameraBackend {
 public:
  bool class_registered(std::string_view) override { return true; }
  core::Status startup() override { return system_->startup(); }
  void shutdown() override { system_->shutdown(); }
  core::Result<std::unique_ptr<vcam::CameraObject>> create_camera(std::string_view, std::string_view) override {
    return std::unique_ptr<vcam::CameraObject>(std::make_unique<HostedCamera>());
  }
  std::unique_ptr<vcam::SharedSection> open_section() override { return system_->open_section(); }
  core::Result<std::filesystem::path> executable_path() override { return system_->executable_path(); }
  core::Result<std::optional<std::uint32_t>> run_registration_tool_elevated(std::string_view) override {
    return core::fail("not used here");
  }

 private:
  struct HostedCamera final : vcam::CameraObject {
    core::Status start() override { return {}; }
    void remove() override {}
  };
  std::shared_ptr<vcam::VirtualCameraBackend> system_ = vcam::platform_camera_backend();
};

using Rgb = std::array<int, 3>;

// A pixel of an NV12 picture as RGB, read back with the BT.709 full-range weights the
// compositor writes.
Rgb rgb_at(const std::vector<std::uint8_t>& nv12, std::uint32_t width, std::uint32_t height, std::uint32_t x,
           std::uint32_t y) {
  const double luma = nv12[std::size_t{y} * width + x];
  const std::size_t chroma = std::size_t{width} * height + std::size_t{y / 2} * width + (x & ~1u);
  const double cb = nv12[chroma] - 128.0;
  const double cr = nv12[chroma + 1] - 128.0;
  const double r = luma + 1.5748 * cr;
  const double b = luma + 1.8556 * cb;
  const double g = (luma - 0.2126 * r - 0.0722 * b) / 0.7152;
  auto clamp = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
  return {clamp(r), clamp(g), clamp(b)};
}

bool close_to(const Rgb& got, const Rgb& want) {
  for (std::size_t i = 0; i < 3; ++i)
    if (std::abs(got[i] - want[i]) > 24) return false;
  return true;
}

// The seven bars of the pattern, left to right, in its upper two thirds.
constexpr std::array<Rgb, 7> kBars = {
    {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16}, {235, 16, 235}, {235, 16, 16}, {16, 16, 235}}};

// Whether the picture shows the bars. Three points across each bar; the pattern's moving white
// band is narrower than the gap between two of them, so at least two show the bar's colour.
testing::AssertionResult shows_colour_bars(const std::vector<std::uint8_t>& nv12, std::uint32_t width,
                                           std::uint32_t height) {
  const std::uint32_t y = height / 3;
  for (std::size_t bar = 0; bar < kBars.size(); ++bar) {
    int matching = 0;
    Rgb seen{};
    for (double across : {0.25, 0.5, 0.75}) {
      const auto x = static_cast<std::uint32_t>((static_cast<double>(bar) + across) * width / 7.0);
      seen = rgb_at(nv12, width, height, x, y);
      matching += close_to(seen, kBars[bar]) ? 1 : 0;
    }
    if (matching < 2) {
      return testing::AssertionFailure() << "bar " << bar << " shows " << seen[0] << "," << seen[1] << "," << seen[2];
    }
  }
  return testing::AssertionSuccess();
}

TEST(EngineToCameraLibrary, TheServedSamplesShowThePatternAtTheFormatTheHostAskedFor) {
  // The host asks for 1080p; the engine composes 720p, which the camera library scales.
  camera::test::RunningCamera camera(camera::test::video_type(1920, 1080, std::pair{30u, 1u}).get());
  ASSERT_TRUE(camera.stream);

  core::Settings settings;
  settings.source = core::SourceId{core::SourceId::TestPattern{}};
  settings.resolution = core::Resolution::P720;
  settings.frame_rate = core::FrameRate::Fps30;
  settings.protection_enabled = false;
  settings.text_guard = false;
  settings.virtual_camera = true;
  EngineDeps deps = default_engine_deps();
  deps.camera_backend = std::make_shared<HostedCameraBackend>();
  auto engine = EngineHandle::start(settings, [] {}, deps);

  // Black until the engine has found the section and written its first frame.
  std::optional<camera::test::Sample> served;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(camera.stream->RequestSample(nullptr), S_OK);
    served = camera::test::next_sample(camera.stream.get());
    ASSERT_TRUE(served) << "the stream delivered no sample";
    ASSERT_EQ(served->bytes.size(), std::size_t{1920} * 1080 * 3 / 2);
    if (shows_colour_bars(served->bytes, 1920, 1080)) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(served);
  EXPECT_TRUE(shows_colour_bars(served->bytes, 1920, 1080));
  // The lower third is the grey ramp, dark on the left and light on the right. Two points at
  // each end, further apart than the moving band is wide: one of them shows the ramp.
  const Rgb left_a = rgb_at(served->bytes, 1920, 1080, 40, 1000);
  const Rgb left_b = rgb_at(served->bytes, 1920, 1080, 120, 1000);
  EXPECT_LT(std::min(left_a[1], left_b[1]), 40);
  const Rgb right = rgb_at(served->bytes, 1920, 1080, 1880, 1000);
  EXPECT_GT(right[1], 200);
  EXPECT_TRUE(close_to(right, {right[1], right[1], right[1]})) << "the ramp is grey";
}

}  // namespace
}  // namespace veilcaster::engine
