// The engine's side of the text censor without its threads: the test holds the far ends of
// the channels and answers as the text threads would.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "text/line_cutting.hpp"
#include "text/receive.hpp"
#include "text/text_censor.hpp"
#include "veilcaster/engine/detection_regions.hpp"
#include "veilcaster/media/gpu/gpu_kernels.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

TEST(TextDetectionSize, FitsTheLimitInMultiplesOf32) {
  struct Case {
    std::uint32_t w, h, limit;
    DetectionSize size;
  };
  const Case cases[] = {
      {1920, 1080, 1280, {1280, 736, 1280.0F / 1920.0F}},
      {2560, 1440, 1600, {1600, 928, 0.625F}},
      {16, 8, 1280, {32, 32, 1.0F}},     // small frames are not scaled up, and never below 32
      {1280, 720, 1920, {1280, 736, 1.0F}},  // a multiple stays, the rest rounds up
  };
  for (const auto& c : cases) EXPECT_EQ(text_detection_size(c.w, c.h, c.limit), c.size) << c.w << "x" << c.h;
}

TEST(LineCutting, KeepsReadableBoxesAndCutsLongOnes) {
  // Boxes in detection pixels at scale 0.5: twice their size in frame pixels.
  const std::vector<detect::TextBox> boxes{
      {10, 20, 110, 40},      // 200 x 40 frame pixels: read width 240, class 0
      {0, 100, 1500, 150},    // 3000 x 100: 1440 recogniser pixels, cut in two
      {0, 200, 50, 203.45F},  // 6.9 high: dropped
      {0, 300, 4.5F, 310},    // 9 wide, 20 high: narrower than half its height, dropped
      {-10, -10, 20, 5},      // clamped to the frame's corner: 40 x 10
  };
  const auto lines = cut_into_lines(boxes, 0.5F, 4000, 2000);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], (TextLine{20, 40, 200, 40, 0, 240}));
  EXPECT_FLOAT_EQ(lines[1].w, 2666.6667F);
  EXPECT_EQ(lines[1].x, 0.0F);
  EXPECT_FLOAT_EQ(lines[2].x, 1333.3334F);
  EXPECT_FLOAT_EQ(lines[2].x + lines[2].w, 3000.0F);  // the last piece ends at the box's edge
  EXPECT_EQ(lines[1].width_class, 2u);
  EXPECT_EQ(lines[2].width_class, 2u);
  EXPECT_EQ(lines[3], (TextLine{0, 0, 40, 10, 0, 192}));
}

TEST(LineCutting, ReadWidthIsAtLeast8AndPicksTheRecogniser) {
  const std::pair<float, std::uint64_t> cases[] = {{5, 0}, {320, 0}, {321, 1}, {640, 1}, {641, 2}, {1280, 2}};
  for (auto [r, width_class] : cases) {
    const TextLine line = text_line(0, 0, r, 48);
    EXPECT_EQ(line.width_class, width_class) << r;
    EXPECT_EQ(line.read_width, std::max<std::uint32_t>(8, static_cast<std::uint32_t>(r))) << r;
  }
}

TEST(TextSizeLimit, FollowsTheModel) {
  EXPECT_EQ(text_size_limit(core::Model::Fast), 1280u);
  EXPECT_EQ(text_size_limit(core::Model::Accurate), 1600u);
  EXPECT_EQ(text_size_limit(core::Model::Max), 1920u);
}

TEST(HitRect, WidensTheHitByTheLineHeight) {
  const TextLine line{100, 50, 400, 20, 1, 960};
  const TextRect rect = hit_rect(line, {0.25F, 0.5F});
  EXPECT_FLOAT_EQ(rect.x, 195);
  EXPECT_FLOAT_EQ(rect.y, 48);
  EXPECT_FLOAT_EQ(rect.w, 110);
  EXPECT_FLOAT_EQ(rect.h, 24);
}

// A censor whose threads count as started: the test holds the far ends of its channels.
class TextCensorFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [job_tx, jobs] = core::unbounded<TextJob>();
    auto [read_tx, reads] = core::unbounded<ReadJob>();
    auto [replies, reply_rx] = core::unbounded<TextReply>();
    text.job_tx = std::move(job_tx);
    text.read_tx = std::move(read_tx);
    text.reply_rx = std::move(reply_rx);
    this->jobs = std::move(jobs);
    this->reads = std::move(reads);
    this->replies = std::move(replies);
    text.terms = {"Kerstin"};
    text.size_limit = 1280;
  }

  // Never used to start threads here: the censor already counts as started.
  media::gpu::GpuKernels kernels{nullptr};

  IngestedFramePtr frame(std::uint32_t width = 1920, std::uint32_t height = 1080) {
    return std::make_shared<const media::IngestedFrame>(nullptr, nullptr, width, height);
  }
  void offer(std::uint64_t id) { ensure_text_thread(text, kernels, id, clock.now() - 10ms, frame(), clock); }
  std::vector<std::uint64_t> detect_jobs() {
    std::vector<std::uint64_t> ids;
    while (auto job = try_receive(jobs)) ids.push_back(std::get<DetectText>(*job).frame_id);
    return ids;
  }
  std::vector<std::uint64_t> read_jobs() {
    std::vector<std::uint64_t> ids;
    while (auto job = try_receive(reads))
      if (auto* read = std::get_if<ReadLines>(&*job)) ids.push_back(read->frame_id);
    return ids;
  }
  void apply(TextReply reply) { apply_text_result(text, std::move(reply), clock); }
  static TextDetected detected(std::uint64_t id, std::vector<TextLine> lines = {{100, 50, 400, 20, 1, 960}}) {
    return TextDetected{std::move(lines), 2ms, 3ms, 40ms, id};
  }
  static TextRead read(std::uint64_t id, std::vector<LineHits> hits = {{{0.25F, 0.5F}}}) {
    return TextRead{{{100, 50, 400, 20, 1, 960}}, std::move(hits), 30ms, 1ms, id, 1};
  }

  core::ManualClock clock;
  TextCensor text;
  core::Receiver<TextJob> jobs;
  core::Receiver<ReadJob> reads;
  core::Sender<TextReply> replies;
};

TEST_F(TextCensorFlow, WithNothingToLookForNoFrameIsKept) {
  TextCensor idle;
  ensure_text_thread(idle, kernels, 1, clock.now(), frame(), clock);
  EXPECT_FALSE(idle.started());
  EXPECT_FALSE(idle.pending);
}

TEST_F(TextCensorFlow, WhileTheModelsLoadOnlyTheNewestFrameWaits) {
  for (std::uint64_t id = 1; id <= 5; ++id) offer(id);
  EXPECT_TRUE(detect_jobs().empty());
  ASSERT_TRUE(text.pending);
  EXPECT_EQ(text.pending->frame_id, 5u);

  const auto outcome = apply_text_result(text, TextReady{}, clock);
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->has_value());
  EXPECT_EQ(detect_jobs(), std::vector<std::uint64_t>{5});
  ASSERT_TRUE(text.detecting);
  EXPECT_EQ(text.detecting->sent, clock.now());

  // One detection at a time: the next frame waits for the answer.
  offer(6);
  EXPECT_TRUE(detect_jobs().empty());
  apply(detected(5));
  EXPECT_EQ(read_jobs(), std::vector<std::uint64_t>{5});
  // Detection of the next frame overlaps the reading of this one.
  EXPECT_EQ(detect_jobs(), std::vector<std::uint64_t>{6});
}

TEST_F(TextCensorFlow, TheDetectionJobCarriesTheSizeAndScale) {
  text.ready = true;
  offer(1);
  auto job = try_receive(jobs);
  ASSERT_TRUE(job);
  const auto& detect = std::get<DetectText>(*job);
  EXPECT_EQ(detect.detection_width, 1280u);
  EXPECT_EQ(detect.detection_height, 736u);
  EXPECT_EQ(detect.frame_width, 1920u);
  EXPECT_EQ(detect.frame_height, 1080u);
  EXPECT_FLOAT_EQ(detect.scale, 1280.0F / 1920.0F);
}

TEST_F(TextCensorFlow, ACheckWithoutLinesIsRecordedAtOnce) {
  text.ready = true;
  text.text_read_ms = 10;
  text.newly_read = 7;
  offer(1);
  apply(detected(1, {}));
  EXPECT_TRUE(read_jobs().empty());
  EXPECT_FLOAT_EQ(text.text_read_ms, 8);
  EXPECT_EQ(text.newly_read, 0u);
  EXPECT_EQ(text.newest_result(), 1u);
  EXPECT_TRUE(text.history.back().regions.empty());
  EXPECT_FLOAT_EQ(text.text_infer_ms, 0.2F * 40);
  EXPECT_FLOAT_EQ(text.text_cpu_ms, 0.2F * 3);
  EXPECT_FLOAT_EQ(text.text_input_ms, 0.2F * 2);
}

TEST_F(TextCensorFlow, ANewerDetectionReplacesTheOneWaitingForTheReader) {
  text.ready = true;
  offer(1);
  apply(detected(1));
  ASSERT_EQ(read_jobs(), std::vector<std::uint64_t>{1});
  offer(2);
  apply(detected(2));
  ASSERT_TRUE(text.waiting);
  // No frame is sent while a check waits; a detection already under way when the check
  // started waiting still replaces it.
  text.detecting = TextCheck{{}, {}, clock.now(), clock.now(), 0ms, frame(), 3};
  apply(detected(3));
  ASSERT_TRUE(text.waiting);
  EXPECT_EQ(text.waiting->check.frame_id, 3u);
  EXPECT_TRUE(read_jobs().empty());

  clock.advance(50ms);
  apply(read(1));
  EXPECT_EQ(read_jobs(), std::vector<std::uint64_t>{3});
  ASSERT_EQ(text.history.size(), 1u);
  EXPECT_EQ(text.history.back().regions, (std::vector<TextRect>{{195, 48, 110, 24}}));
  EXPECT_EQ(text.last_line_count, 1u);
  EXPECT_FLOAT_EQ(text.text_ms, 0.2F * 50);
  EXPECT_FLOAT_EQ(text.text_read_ms, 0.2F * 30);
  // The input time of both steps: 2 ms for the detection and 1 ms for the reading.
  EXPECT_FLOAT_EQ(text.text_input_ms, 0.2F * 3);
  // A reply for a check that is no longer in its slot changes nothing.
  apply(read(2));
  EXPECT_EQ(text.history.size(), 1u);
}

TEST_F(TextCensorFlow, AFailedReadSendsTheWaitingCheckOn) {
  text.ready = true;
  offer(1);
  apply(detected(1));
  offer(2);
  apply(detected(2));
  ASSERT_EQ(read_jobs(), std::vector<std::uint64_t>{1});
  apply(TextFailed{1});
  EXPECT_EQ(read_jobs(), std::vector<std::uint64_t>{2});
  EXPECT_FALSE(text.waiting);
  EXPECT_TRUE(text.history.empty());
}

TEST_F(TextCensorFlow, FailedModelsDropEveryCheckForGood) {
  text.ready = true;
  offer(1);
  apply(detected(1));
  offer(2);
  apply(detected(2));
  offer(3);
  const auto outcome = apply_text_result(text, TextReady{"Text-Modelle fehlen"}, clock);
  ASSERT_TRUE(outcome && outcome->has_value());
  EXPECT_EQ(**outcome, "Text-Modelle fehlen");
  EXPECT_TRUE(text.failed);
  EXPECT_FALSE(text.ready);
  EXPECT_FALSE(text.detecting || text.waiting || text.reading || text.pending);
  (void)detect_jobs();
  offer(4);
  EXPECT_FALSE(text.pending);
  EXPECT_TRUE(detect_jobs().empty());
}

TEST_F(TextCensorFlow, ReconfiguringKeepsResultsUnlessTheTermsChange) {
  text.history.push_back({{{1, 2, 3, 4}}, clock.now(), 1});
  (void)try_receive(reads);

  reconfigure_text(text, {{"Kerstin"}, false, false}, 1600);
  auto message = try_receive(reads);
  ASSERT_TRUE(message);
  EXPECT_TRUE(std::holds_alternative<ClearCache>(*message));
  EXPECT_FALSE(try_receive(reads));
  EXPECT_EQ(text.history.size(), 1u);
  EXPECT_EQ(text.size_limit, 1600u);

  reconfigure_text(text, {{"Kerstin"}, true, false}, 1600);
  message = try_receive(reads);
  ASSERT_TRUE(message);
  ASSERT_TRUE(std::holds_alternative<SetTerms>(*message));
  EXPECT_TRUE(std::get<SetTerms>(*message).emails);
  EXPECT_TRUE(text.history.empty());
}

TEST_F(TextCensorFlow, ACaptureRestartForgetsEverything) {
  text.ready = true;
  offer(1);
  apply(detected(1));
  offer(2);
  text.history.push_back({{}, clock.now(), 1});
  clear_text_state(text);
  EXPECT_TRUE(text.history.empty());
  EXPECT_FALSE(text.detecting || text.waiting || text.reading || text.pending);
  apply(read(1));  // arrives late and finds no slot
  EXPECT_TRUE(text.history.empty());
}

TEST_F(TextCensorFlow, TheHistoryKeepsFiveSecondsAndAtLeastTwoResults) {
  text.ready = true;
  const core::TimePoint start = clock.now();
  for (std::uint64_t id = 1; id <= 2; ++id) {
    ensure_text_thread(text, kernels, id, start + (id == 1 ? 0ms : 500ms), frame(), clock);
    apply(detected(id, {}));
  }
  clock.set(start + 6s);  // 6 s and 5.5 s old: two entries are never pruned
  EXPECT_EQ(text.history.size(), 2u);
  ensure_text_thread(text, kernels, 3, clock.now(), frame(), clock);
  apply(detected(3, {}));
  ASSERT_EQ(text.history.size(), 2u);
  EXPECT_EQ(text.history.front().frame_id, 2u);
}

// Results of frames 10, 14 and 18 with one rectangle each, 1 s apart.
class TextRegions : public ::testing::Test {
 protected:
  void SetUp() override {
    text.terms = {"Kerstin"};
    for (std::uint64_t id : {10, 14, 18})
      text.history.push_back({{{static_cast<float>(id), 0, 192, 108}}, start + std::chrono::seconds(id / 4), id});
  }
  std::vector<float> xs(std::uint64_t frame_id, core::Duration hold, bool look_ahead) {
    std::vector<float> found;
    for (const auto& r : text_regions_for_frame(text, frame_id, start + 4s, hold, look_ahead, 1920, 1080))
      found.push_back(std::round(r.x * 1920));
    return found;
  }
  core::TimePoint start{};
  TextCensor text;
};

TEST_F(TextRegions, TheNewestResultBeforeTheFrameAndThoseWithinTheHold) {
  // Frame 16 captured at 4 s; result 14 at 3 s, result 10 at 2 s.
  EXPECT_EQ(xs(16, 500ms, false), (std::vector<float>{14}));
  EXPECT_EQ(xs(16, 1s, false), (std::vector<float>{14}));
  EXPECT_EQ(xs(16, 2s, false), (std::vector<float>{14, 10}));
  EXPECT_EQ(xs(16, 1s, true), (std::vector<float>{14, 18}));
  EXPECT_EQ(xs(kEveryFrame, 0s, true), (std::vector<float>{18}));
  EXPECT_TRUE(xs(9, 10s, false).empty());
}

TEST_F(TextRegions, AreNormalisedToTheFrame) {
  text.history = {{{{195, 48, 110, 24}}, start, 1}};
  const auto regions = text_regions_for_frame(text, 1, start, 0s, false, 1920, 1080);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_NEAR(regions[0].x, 0.1016, 1e-4);
  EXPECT_NEAR(regions[0].y, 0.0444, 1e-4);
  EXPECT_NEAR(regions[0].w, 0.0573, 1e-4);
  EXPECT_NEAR(regions[0].h, 0.0222, 1e-4);
}

TEST_F(TextRegions, NoneWhileTheGuardIsOff) {
  reconfigure_text(text, {}, 1920);
  EXPECT_TRUE(text.history.empty());
  text.history.push_back({{{1, 1, 1, 1}}, start, 20});
  EXPECT_TRUE(xs(20, 10s, true).empty());
}

}  // namespace
}  // namespace veilcaster::engine
