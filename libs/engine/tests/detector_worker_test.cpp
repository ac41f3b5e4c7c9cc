// The detector worker with real sessions of the synthetic marker models, found through
// VEILCASTER_MODELS: each model reports one box around the pixels of the marker colour.
#include "veilcaster/engine/detector_worker.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "time_limits.hpp"
#include "veilcaster/core/log.hpp"
#include "veilcaster/engine/body_detector.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

const std::filesystem::path models = VEILCASTER_DETECTOR_MODELS;
constexpr std::uint32_t width = 64, height = 32;

// Packed RGBA rows of the given size, grey, with the marker colour in a rectangle.
std::vector<std::uint8_t> pixels(std::uint32_t w, std::uint32_t h, int mx, int my, int mw, int mh) {
  // The grey fill sets alpha to 128 too. The rectangle has to lie inside the picture, since its
  // offsets are used as they are.
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 128);
  for (int y = my; y < my + mh; ++y) {
    for (int x = mx; x < mx + mw; ++x) {
      auto* p = &rgba[(std::size_t(y) * w + x) * 4];
      p[0] = 255, p[1] = 0, p[2] = 255, p[3] = 255;
    }
  }
  return rgba;
}

// The capture time is frame_id seconds after the clock's zero, so a reply can be matched by time
// as well as by id. The mapping turns pixels of a 64 × 32 picture into fractions; for the one 32 ×
// 32 job below only the number of boxes is checked.
DetectorDetect detect_job(std::vector<std::uint8_t> picture, std::uint64_t frame_id) {
  DetectorDetect job;
  job.pixels = std::move(picture);
  job.labels = {3};
  job.captured = core::TimePoint{} + std::chrono::seconds(frame_id);
  job.frame_id = frame_id;
  job.mapping = {1.0f / width, 1.0f / height, 0, 0};
  job.min_score = 0.5f;
  return job;
}
DetectorDetect marker_job(std::uint64_t frame_id) { return detect_job(pixels(width, height, 8, 4, 8, 16), frame_id); }

class DetectorWorker : public ::testing::Test {
 protected:
  void start(const std::string& folder) {
    // Set before the thread starts, since the worker looks for its models through this variable,
    // and kept for the whole test because later configurations load again.
    models_folder.emplace("VEILCASTER_MODELS", (models / folder).string());
    auto [reply_tx, reply_rx] = core::unbounded<DetectorReply>();
    auto [job_tx, job_rx] = core::unbounded<DetectorJob>();
    replies = std::move(reply_rx);
    jobs = std::move(job_tx);
    worker = std::thread(detector_thread, std::move(reply_tx), std::move(job_rx), ready, stop, load_body_detector);
  }
  void TearDown() override {
    jobs.reset();  // the worker ends when its job channel closes
    // The channel has to be closed first, or the join would wait forever. Without the join,
    // destroying a running std::thread would end the whole test program.
    if (worker.joinable()) worker.join();
  }

  // A failed ASSERT leaves only this helper; the test itself goes on.
  void send(DetectorJob job) { ASSERT_TRUE(jobs.send(std::move(job))); }
  DetectorReply next() {
    auto reply = replies.recv_for(testing::time_limit(30s));
    EXPECT_TRUE(reply) << "no reply";
    return reply ? std::move(*reply) : DetectorReply{DetectorFailed{"<none>"}};
  }
  // No value means the load succeeded, a text is its error. A reply of another kind also gives a
  // text, so comparing with nullopt fails then too.
  std::optional<std::string> next_ready() {
    auto reply = next();
    auto* ready_reply = std::get_if<DetectorReady>(&reply);
    EXPECT_NE(ready_reply, nullptr) << "not a ready reply";
    return ready_reply ? ready_reply->error : std::optional<std::string>("<not ready>");
  }
  std::string next_failure() {
    auto reply = next();
    auto* failed = std::get_if<DetectorFailed>(&reply);
    EXPECT_NE(failed, nullptr) << "not a failure";
    return failed ? failed->message : "<not a failure>";
  }

  std::optional<detect::testing::ScopedEnv> models_folder;
  std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
  // Shared with the worker: the test requests the stop, and the worker clears it when it takes the
  // next configuration.
  std::shared_ptr<detect::RunStop> stop = std::make_shared<detect::RunStop>();
  core::Sender<DetectorJob> jobs;
  core::Receiver<DetectorReply> replies;
  std::thread worker;
};

TEST_F(DetectorWorker, ALoadedModelAnswersEachJobWithItsFrame) {
  start("marker");
  send(DetectorConfigure{width, height, 0});
  EXPECT_EQ(next_ready(), std::nullopt);
  // Read only after the ready reply has arrived, so the worker has set the flag by then.
  EXPECT_TRUE(ready->load());

  send(marker_job(7));
  auto reply = next();
  ASSERT_TRUE(std::holds_alternative<DetectorDetections>(reply));
  const auto& detections = std::get<DetectorDetections>(reply);
  // The marker starts at pixel (8, 4) and is 8 × 16 large: 8/64, 4/32, 8/64 and 16/32. These are
  // exact in a float, so the box can be compared for equality.
  EXPECT_THAT(detections.boxes, ElementsAre(detect::DetectionBox{0.9f, 0.125f, 0.125f, 0.125f, 0.5f, 3}));
  EXPECT_EQ(detections.frame_id, 7u);
  EXPECT_EQ(detections.captured, core::TimePoint{} + 7s);
  EXPECT_GT(detections.inference.count(), 0);
}

TEST_F(DetectorWorker, JobsAreCheckedAgainstTheModelLoadedWhenTheyArrive) {
  start("marker");
  // Everything is queued before a reply is read. Jobs and configurations share one channel, so
  // each job meets the model configured just before it, and the replies come in the order sent.
  send(marker_job(1));                          // nothing loaded yet
  send(DetectorConfigure{width, height, 2});
  send(marker_job(2));                          // prepared for this size
  send(DetectorConfigure{32, 32, 2});
  send(marker_job(3));                          // prepared for the size before
  send(detect_job(pixels(32, 32, 0, 0, 4, 4), 4));

  EXPECT_EQ(next_failure(), "kein Modell");
  EXPECT_EQ(next_ready(), std::nullopt);
  auto served = next();
  ASSERT_TRUE(std::holds_alternative<DetectorDetections>(served));
  EXPECT_EQ(std::get<DetectorDetections>(served).frame_id, 2u);
  EXPECT_EQ(next_ready(), std::nullopt);
  EXPECT_EQ(next_failure(), "veralteter Auftrag");
  auto resized = next();
  ASSERT_TRUE(std::holds_alternative<DetectorDetections>(resized));
  EXPECT_EQ(std::get<DetectorDetections>(resized).boxes.size(), 1u);
}

TEST_F(DetectorWorker, AStopEndsTheJobsBeforeTheNextConfigurationOnly) {
  start("marker");
  send(DetectorConfigure{width, height, 0});
  EXPECT_EQ(next_ready(), std::nullopt);
  // Requested before job 1 is queued, so that job cannot finish ahead of the stop. Job 2 is queued
  // while the stop may still be set and is served because the configuration in between clears it.
  stop->request();  // as the engine does before it sends a configuration
  send(marker_job(1));
  send(DetectorConfigure{width, height, 1});
  send(marker_job(2));

  EXPECT_EQ(next_failure(), "Inferenz: abgebrochen");
  EXPECT_EQ(next_ready(), std::nullopt);
  EXPECT_FALSE(stop->requested());
  auto served = next();
  ASSERT_TRUE(std::holds_alternative<DetectorDetections>(served));
  EXPECT_EQ(std::get<DetectorDetections>(served).frame_id, 2u);
}

TEST_F(DetectorWorker, AFailedLoadReportsItsChainAndDropsTheOldModel) {
  // Captured before the worker starts, so its log lines are included from the first one on.
  core::CapturedLog log;
  start("accurate-only");
  send(DetectorConfigure{width, height, 2});  // Max loads the larger model, as Accurate does
  EXPECT_EQ(next_ready(), std::nullopt);
  send(DetectorConfigure{width, height, 0});  // there is no small model in this folder
  const std::string missing = "Modell 320n.onnx nicht gefunden (scripts/fetch-models.sh ausführen)";
  EXPECT_EQ(next_ready(), missing);
  EXPECT_FALSE(ready->load());
  EXPECT_EQ(log.count(core::LogLevel::Error, "Modell: " + missing), 1u);

  // The larger model had loaded fine, so this failure shows that it was given up and does not
  // answer for the configuration that failed.
  send(marker_job(1));
  EXPECT_EQ(next_failure(), "kein Modell");
}

TEST_F(DetectorWorker, AnInferenceErrorFailsOnlyThatJob) {
  // This model loads, and the error comes only from the shape of its output, so each job fails by
  // itself while the ready flag stays set.
  start("no-classes");
  send(DetectorConfigure{width, height, 1});
  EXPECT_EQ(next_ready(), std::nullopt);
  send(marker_job(1));
  send(marker_job(2));
  EXPECT_EQ(next_failure(), "Unerwartete Modell-Ausgabe [1, 4, 1]");
  EXPECT_EQ(next_failure(), "Unerwartete Modell-Ausgabe [1, 4, 1]");  // still loaded, not "kein Modell"
  EXPECT_TRUE(ready->load());
}

}  // namespace
}  // namespace veilcaster::engine
