// The scene thread on the real compositor (lavapipe) and real sessions of the synthetic blue
// scene classifier.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "scene_check.hpp"
#include "scoped_env.hpp"
#include "time_limits.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/media/gpu/compositor.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;
// Folder of the test models, given by the build as a macro; each test picks one of its subfolders.
const std::filesystem::path models = VEILCASTER_DETECTOR_MODELS;

// 64 x 32: the left half blue, the right half grey.
media::FramePtr blue_and_grey() {
  std::vector<std::uint8_t> rgba(64 * 32 * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // i / 4 is the pixel's index and % 64 its column: byte 128 is pixel 32, the first grey one,
    // and byte 256 is pixel 64, back at column 0 of the next row.
    const bool left = (i / 4) % 64 < 32;
    rgba[i] = left ? 0 : 128;
    rgba[i + 1] = left ? 0 : 128;
    rgba[i + 2] = left ? 255 : 128;
    rgba[i + 3] = 255;
  }
  return media::Frame::rgba(64, 32, std::move(rgba)).value();
}

// Runs scene_thread on a thread of its own. The far ends of both channels move into that thread,
// so each side holds one end and a channel closes as soon as either side lets go.
struct SceneThreadRun {
  core::Sender<SceneJob> jobs;
  core::Receiver<SceneReply> replies;
  std::thread thread;

  explicit SceneThreadRun(const media::gpu::Compositor& compositor) {
    auto [job_tx, job_rx] = core::unbounded<SceneJob>();
    auto [reply_tx, reply_rx] = core::unbounded<SceneReply>();
    jobs = std::move(job_tx);
    replies = std::move(reply_rx);
    thread = std::thread(
        [r = std::move(reply_tx), j = std::move(job_rx), k = media::gpu::GpuKernels(compositor.kernels())]() mutable {
          scene_thread(std::move(r), std::move(j), std::move(k));
        });
  }
  ~SceneThreadRun() {
    // Has to come before the join: while the sender is open the thread may go on waiting for jobs,
    // and the join would not return.
    jobs.reset();
    thread.join();
  }
  // Gives nullopt for a timeout and for a closed channel alike; a test that must tell them apart
  // reads `replies` itself.
  std::optional<SceneReply> next() {
    auto reply = replies.recv_for(testing::time_limit(60s));
    if (!reply) return std::nullopt;
    return std::move(*reply);
  }
};

class SceneThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = media::gpu::Compositor::create();
    ASSERT_TRUE(created) << created.error().full();
    compositor = std::move(*created);
  }
  std::unique_ptr<media::gpu::Compositor> compositor;
};

TEST_F(SceneThreadTest, ScoresTheCropsOfEachJobInOrder) {
  // Declared before the run, so the variable is set when the thread starts and is restored only
  // after the thread has been joined.
  const detect::testing::ScopedEnv folder("VEILCASTER_MODELS", (models / "scene").string());
  auto ingested = compositor->ingest(blue_and_grey(), 64, 32, std::nullopt);
  ASSERT_TRUE(ingested) << ingested.error().full();

  SceneThreadRun run(*compositor);
  auto ready = run.next();
  ASSERT_TRUE(ready);
  ASSERT_TRUE(std::holds_alternative<SceneReady>(*ready));
  EXPECT_FALSE(std::get<SceneReady>(*ready).error);

  // Seven crops take two classification runs of the batch of 5.
  std::vector<Crop> crops{{0, 0, 32}, {32, 0, 32}, {4, 4, 16}, {40, 8, 16}, {0, 0, 32}, {0, 0, 32}, {32, 0, 32}};
  ASSERT_TRUE(run.jobs.send(SceneJob{crops, ingested->frame, 3}));
  auto reply = run.next();
  ASSERT_TRUE(reply);
  ASSERT_TRUE(std::holds_alternative<SceneScores>(*reply));
  const auto& scores = std::get<SceneScores>(*reply);
  EXPECT_EQ(scores.batch_index, 3u);
  EXPECT_GT(scores.elapsed.count(), 0);
  // Crops starting at x 0 or 4 lie wholly in the blue columns 0 to 31, those at 32 or 40 in the
  // grey ones. The last two differ, so a mixed-up order in the second run shows too.
  const std::vector<bool> blue{true, false, true, false, true, true, false};
  ASSERT_EQ(scores.scores.size(), blue.size());
  for (std::size_t i = 0; i < blue.size(); ++i) {
    if (blue[i]) EXPECT_GT(scores.scores[i], 0.98F) << i;
    else EXPECT_LT(scores.scores[i], 0.02F) << i;
  }
}

TEST_F(SceneThreadTest, AModelThatCannotLoadIsReportedWithItsChainAndEndsTheThread) {
  const detect::testing::ScopedEnv folder("VEILCASTER_MODELS", (models / "broken-scene").string());
  // Created before the thread, so a warning logged right at its start is captured.
  core::CapturedLog log;
  SceneThreadRun run(*compositor);
  auto ready = run.next();
  ASSERT_TRUE(ready);
  ASSERT_TRUE(std::holds_alternative<SceneReady>(*ready));
  const auto& error = std::get<SceneReady>(*ready).error;
  ASSERT_TRUE(error);
  EXPECT_THAT(*error, ::testing::StartsWith("Modell laden: "));
  EXPECT_EQ(log.count(core::LogLevel::Warn, "Szenen-Modell: " + *error), 1u);
  // The thread has ended: its reply channel closes.
  const auto after = run.replies.recv_for(testing::time_limit(10s));
  // Read straight from the channel, because the test needs the error to tell a closed channel from
  // one that is merely silent.
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), core::RecvError::Disconnected);
}

}  // namespace
}  // namespace veilcaster::engine
