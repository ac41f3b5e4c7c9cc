// The virtual camera on Linux, end to end: a PipeWire server and WirePlumber of the test's own,
// the engine with the test pattern (or the camera alone), and GStreamer's pipewiresrc as the
// client that picks "Veilcaster Camera" by its node name.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "pipewire_session.hpp"
#include "veilcaster/engine/engine_handle.hpp"
#include "veilcaster/vcam/os/pipewire_camera_backend.hpp"
#include "veilcaster/vcam/shared_frame.hpp"
#include "veilcaster/vcam/virtual_camera.hpp"

namespace veilcaster::testing {
namespace {

using namespace std::chrono_literals;

struct Mode {
  std::uint32_t width, height, fps;
};

// What the client received: the pictures and the time each arrived.
struct Received {
  Mode mode{};
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<std::int64_t> arrival_ns;
  std::uint8_t luma(std::size_t picture, std::uint32_t x, std::uint32_t y) const {
    return pictures[picture][std::size_t{y} * mode.width + x];
  }
};

// Reads `count` pictures of the mode from the node with gst-launch-1.0. Nullopt when the client
// failed or did not get them in time.
std::optional<Received> read_camera(const std::filesystem::path& folder, const std::string& node, Mode mode,
                                    int count) {
  const auto frames = folder / "frames.nv12";
  const std::string caps = "video/x-raw,format=NV12,width=" + std::to_string(mode.width) +
                           ",height=" + std::to_string(mode.height) + ",framerate=" + std::to_string(mode.fps) + "/1";
  auto log = run_and_read({"gst-launch-1.0", "-v", "pipewiresrc", "target-object=" + node, "do-timestamp=true",
                           "num-buffers=" + std::to_string(count), "!", caps, "!", "identity", "silent=false", "!",
                           "filesink", "location=" + frames.string()},
                          120s);
  if (!log) return std::nullopt;

  Received received{mode, {}, {}};
  const std::size_t size = vcam::nv12_length(mode.width, mode.height);
  std::ifstream in(frames, std::ios::binary);
  std::vector<std::uint8_t> picture(size);
  while (in.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(size))) {
    received.pictures.push_back(picture);
  }
  std::filesystem::remove(frames);
  // identity's messages carry each buffer's time stamp: "pts: 0:00:01.234567890".
  static const std::regex pts(R"(identity0:sink\).*pts: (\d+):(\d\d):(\d\d)\.(\d{9}))");
  for (std::sregex_iterator it(log->begin(), log->end(), pts), end; it != end; ++it) {
    const auto& m = *it;
    received.arrival_ns.push_back(((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1'000'000'000 +
                                  std::stoll(m[4]));
  }
  if (received.pictures.size() != static_cast<std::size_t>(count)) return std::nullopt;
  return received;
}

bool all_black(const std::vector<std::uint8_t>& picture, Mode mode) {
  const std::size_t luma = std::size_t{mode.width} * mode.height;
  return std::all_of(picture.begin(), picture.begin() + static_cast<std::ptrdiff_t>(luma),
                     [](std::uint8_t v) { return v == 0; }) &&
         std::all_of(picture.begin() + static_cast<std::ptrdiff_t>(luma), picture.end(),
                     [](std::uint8_t v) { return v == 128; });
}

// The median time between two arrivals: robust against a late picture on a loaded machine.
double median_interval_ms(const Received& received) {
  std::vector<std::int64_t> gaps;
  for (std::size_t i = 1; i < received.arrival_ns.size(); ++i)
    gaps.push_back(received.arrival_ns[i] - received.arrival_ns[i - 1]);
  if (gaps.empty()) return 0.0;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
  return static_cast<double>(gaps[gaps.size() / 2]) / 1e6;
}

class PipeWireCameraTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { unavailable = PipeWireSession::unavailable_reason(); }

  void SetUp() override {
    if (unavailable) GTEST_SKIP() << "PipeWire camera not testable here: " << *unavailable;
    session.emplace();
    std::string why;
    ASSERT_TRUE(session->start(why)) << why;
    names.section = "/veilcaster-pipewire-test-" + std::to_string(getpid());
    names.node = "veilcaster-camera-test-" + std::to_string(getpid());
    backend = vcam::make_pipewire_camera_backend(names);
  }

  template <class Predicate>
  static bool wait_for(Predicate predicate, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (predicate()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return predicate();
  }

  engine::EngineDeps deps() const {
    engine::EngineDeps deps = engine::default_engine_deps();
    deps.camera_backend = backend;
    return deps;
  }

  static core::Settings pattern_settings() {
    core::Settings settings;
    settings.source = core::SourceId{core::SourceId::TestPattern{}};
    settings.resolution = core::Resolution::P1080;
    settings.frame_rate = core::FrameRate::Fps30;
    settings.protection_enabled = false;
    settings.text_guard = false;
    settings.virtual_camera = true;
    return settings;
  }

  static engine::VcamState camera_state(engine::EngineHandle& handle) { return handle.shared().status.copy().vcam; }

  // The program's newest output frame, read from its section as the camera reads it.
  std::optional<std::vector<std::uint8_t>> program_output(std::uint32_t& width, std::uint32_t& height) const {
    auto section = backend->open_section();
    if (!section) return std::nullopt;
    std::vector<std::uint8_t> frame;
    auto info = vcam::read_latest_frame(section->bytes(), frame, vcam::unix_millis());
    if (!info) return std::nullopt;
    width = info->width;
    height = info->height;
    return frame;
  }

  static inline std::optional<std::string> unavailable;
  std::optional<PipeWireSession> session;
  vcam::PipeWireCameraNames names;
  std::shared_ptr<vcam::VirtualCameraBackend> backend;
};

TEST_F(PipeWireCameraTest, ACameraWithoutFramesServesBlackAndGoesWithItsRelease) {
  {
    auto camera = vcam::VirtualCamera::start(backend, core::SystemClock::instance());
    ASSERT_TRUE(camera) << camera.error().full();
    ASSERT_TRUE(session->wait_for_node(names.node, true, 30s));
    EXPECT_EQ(session->node_identity(names.node), "Video/Source\nCamera\nVeilcaster Camera\n");

    const Mode mode{1920, 1080, 30};
    auto received = read_camera(session->folder(), names.node, mode, 3);
    ASSERT_TRUE(received) << "pipewiresrc read nothing";
    for (const auto& picture : received->pictures) EXPECT_TRUE(all_black(picture, mode));
  }
  EXPECT_TRUE(session->wait_for_node(names.node, false, 30s)) << "the node outlived its camera";
}

TEST_F(PipeWireCameraTest, TheProgramsBarsReachTheClientAtItsSizeAndRateAndTheNodeFollowsTheSwitch) {
  auto settings = pattern_settings();
  std::optional<engine::EngineHandle> handle;
  handle.emplace(engine::EngineHandle::start(settings, [] {}, deps()));
  ASSERT_TRUE(wait_for([&] { return camera_state(*handle) == engine::VcamState::Connected; }, 60s));
  ASSERT_TRUE(session->wait_for_node(names.node, true, 30s));

  // 1280 × 720 at 60 from a 1080p output at 30: scaled, and paced to the client's rate.
  const Mode mode{1280, 720, 60};
  auto received = read_camera(session->folder(), names.node, mode, 60);
  ASSERT_TRUE(received) << "pipewiresrc read nothing";
  ASSERT_GE(received->arrival_ns.size(), 30u);
  EXPECT_NEAR(median_interval_ms(*received), 1000.0 / 60.0, 3.0);

  std::uint32_t out_width = 0, out_height = 0;
  auto output = program_output(out_width, out_height);
  ASSERT_TRUE(output);
  ASSERT_EQ(out_width, 1920u);
  // The centre of each of the seven bars, a third of the way down. The moving white band covers
  // at most one of them at a time, and the section is read a little after the client's last
  // picture: on a busy machine the band has moved on, so each picture may have a different bar
  // covered.
  const auto& last = received->pictures.back();
  int matching = 0;
  for (int bar = 0; bar < 7; ++bar) {
    const std::uint32_t x = static_cast<std::uint32_t>((2 * bar + 1) * mode.width / 14);
    const std::uint32_t y = mode.height / 3;
    const std::uint32_t ox = x * out_width / mode.width, oy = y * out_height / mode.height;
    const int got = last[std::size_t{y} * mode.width + x];
    const int want = (*output)[std::size_t{oy} * out_width + ox];
    const std::size_t chroma = std::size_t{mode.width} * mode.height + std::size_t{y / 2} * mode.width + (x & ~1u);
    const std::size_t out_chroma = std::size_t{out_width} * out_height + std::size_t{oy / 2} * out_width + (ox & ~1u);
    const bool same = std::abs(got - want) <= 12 && std::abs(last[chroma] - (*output)[out_chroma]) <= 12 &&
                      std::abs(last[chroma + 1] - (*output)[out_chroma + 1]) <= 12;
    matching += same ? 1 : 0;
  }
  EXPECT_GE(matching, 5) << "the client's picture does not show the program's bars";
  EXPECT_FALSE(all_black(last, mode));

  // Switched off: the node goes. On again: it comes back.
  settings.virtual_camera = false;
  handle->apply_settings(settings);
  EXPECT_TRUE(session->wait_for_node(names.node, false, 30s)) << "switched off, the node stayed";
  settings.virtual_camera = true;
  handle->apply_settings(settings);
  EXPECT_TRUE(session->wait_for_node(names.node, true, 30s)) << "switched on, the node did not come back";

  // Quitting removes it too.
  handle.reset();
  EXPECT_TRUE(session->wait_for_node(names.node, false, 30s)) << "the node outlived the engine";
}

TEST_F(PipeWireCameraTest, TheCameraReturnsByItselfAfterTheServerCameBack) {
  std::optional<engine::EngineHandle> handle;
  handle.emplace(engine::EngineHandle::start(pattern_settings(), [] {}, deps()));
  ASSERT_TRUE(wait_for([&] { return camera_state(*handle) == engine::VcamState::Connected; }, 60s));
  ASSERT_TRUE(session->wait_for_node(names.node, true, 30s));

  session->kill_server();
  EXPECT_TRUE(wait_for([&] { return camera_state(*handle) == engine::VcamState::NotInstalled; }, 30s))
      << "the lost server was not noticed";
  std::string why;
  ASSERT_TRUE(session->start(why)) << why;
  EXPECT_TRUE(wait_for([&] { return camera_state(*handle) == engine::VcamState::Connected; }, 60s))
      << "the retry did not bring the camera back";
  ASSERT_TRUE(session->wait_for_node(names.node, true, 30s));
  const Mode mode{1920, 1080, 30};
  auto received = read_camera(session->folder(), names.node, mode, 5);
  ASSERT_TRUE(received) << "pipewiresrc read nothing after the restart";
  EXPECT_FALSE(all_black(received->pictures.back(), mode)) << "the program's frames did not come back";
  EXPECT_GT(handle->shared().stats.copy().output_fps, 0.0f) << "the program's output stopped";
}

}  // namespace
}  // namespace veilcaster::testing
