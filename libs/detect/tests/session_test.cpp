/*
 * Runs small real models through build_session() and Session::run(), and checks the settings
 * around them: thread counts, the CPU variable, fixed dimensions and the error texts callers see.
 * Results carry either a value or an error, so the tests assert success before reading the output.
 * Two tests use a second thread, one to stop a run from outside and one to show that building a
 * session waits for session_lock(). Variables are set through ScopedEnv, which puts the old value
 * back when the test ends.
 */
#include "veilcaster/detect/session.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "session_lock.hpp"
#include "veilcaster/core/platform.hpp"

namespace veilcaster::detect {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::filesystem::path test_models = VEILCASTER_TEST_MODELS;

TEST(Session, IntraOpThreads) {
  // Outside the CPU mode 16 processors still give two threads.
  EXPECT_EQ(intra_op_threads(false, 16), 2);
  struct Case {
    unsigned processors;
    int threads;
  };
  // The CPU mode takes half the processors, rounded down and held between 2 and 8: 5 gives 2, 12
  // gives 6, and 32 gives 8 instead of 16. Zero processors is a case of its own and gives 4, not
  // the lower bound.
  for (const auto [processors, threads] :
       {Case{0, 4}, Case{1, 2}, Case{5, 2}, Case{6, 3}, Case{12, 6}, Case{16, 8}, Case{32, 8}}) {
    EXPECT_EQ(intra_op_threads(true, processors), threads) << processors;
  }
}

TEST(Session, OnlyThePresenceOfTheCpuVariableCounts) {
  {
    const testing::ScopedEnv cpu("VEILCASTER_CPU", "");
    EXPECT_TRUE(cpu_mode_requested());
  }
  // The inner object has already restored the variable at the end of its block, so this one starts
  // from the outside value and removes it for the rest of the test.
  const testing::ScopedEnv cpu("VEILCASTER_CPU", std::nullopt);
  EXPECT_FALSE(cpu_mode_requested());
}

TEST(Session, OverridesFixTheFreeDimensions) {
  // The override pins the model's free first dimension to 2, so the session takes 2 x 4 inputs
  // from here on.
  auto session = build_session(test_models / "identity.onnx", {{"DynamicDimension.0", 2}});
  ASSERT_TRUE(session) << session.error().full();
  EXPECT_EQ(session->first_input_name(), "x");

  std::vector<float> two_rows{1, 2, 3, 4, 5, 6, 7, 8};
  const std::array<std::int64_t, 2> two{2, 4};
  const auto output = session->run("x", two_rows, two);
  ASSERT_TRUE(output) << output.error().full();
  EXPECT_EQ(output->values, two_rows);
  EXPECT_THAT(output->shape, ElementsAre(2, 4));

  // Twelve values do fill a 3 x 4 shape, so the refusal comes from the pinned dimension and not
  // from a wrong value count.
  std::vector<float> three_rows(12, 0.0F);
  const std::array<std::int64_t, 2> three{3, 4};
  const auto refused = session->run("x", three_rows, three);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().full(), StartsWith("Inferenz: "));
}

TEST(Session, TheOutputTakesOverTheRoomHandedBack) {
  auto session = build_session(test_models / "identity.onnx", {{"DynamicDimension.0", 1}});
  ASSERT_TRUE(session) << session.error().full();
  std::vector<float> values{1, 2, 3, 4};
  const std::array<std::int64_t, 2> shape{1, 4};

  std::vector<float> room(64, 9.0F);
  // Taken before the move: moving a vector hands over its buffer, so the same address in the
  // output shows that the room was used again. 64 places are ample for four values.
  const float* kept = room.data();
  const auto output = session->run("x", values, shape, nullptr, std::move(room));
  ASSERT_TRUE(output) << output.error().full();
  EXPECT_EQ(output->values, values) << "nothing of the room's old contents shows";
  EXPECT_EQ(output->values.data(), kept);

  // A room too small is grown like a new list.
  const auto grown = session->run("x", values, shape, nullptr, std::vector<float>(2, 9.0F));
  ASSERT_TRUE(grown) << grown.error().full();
  EXPECT_EQ(grown->values, values);
}

TEST(Session, RunOnTheCpuWithTheVariableSet) {
  const testing::ScopedEnv cpu("VEILCASTER_CPU", "1");
  auto session = build_session(test_models / "identity.onnx", {});
  ASSERT_TRUE(session) << session.error().full();
  std::vector<float> values{1, 2, 3, 4};
  const std::array<std::int64_t, 2> shape{1, 4};
  ASSERT_TRUE(session->run("x", values, shape));
}

int process_threads() {
  std::ifstream status("/proc/self/status");
  // "Threads:" has eight characters, and stoi skips the blanks after it. If the line cannot be
  // read, both counts are -1 and their difference is 0, which fails the test below, as at least
  // one new thread is expected there.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return -1;
}

// There is no GPU provider here, so a session outside the CPU mode runs on the processor too,
// and it gets the CPU mode's threads: the intra-op pool adds all but the calling thread.
TEST(Session, WithoutTheGpuProviderTheSessionGetsTheCpuThreads) {
  const testing::ScopedEnv cpu("VEILCASTER_CPU", std::nullopt);
  // This session stays alive to the end of the test, so its threads are in both counts and cancel
  // out.
  auto first = build_session(test_models / "identity.onnx", {});  // the runtime's own threads start with it
  ASSERT_TRUE(first) << first.error().full();
  const int before = process_threads();
  auto session = build_session(test_models / "identity.onnx", {});
  ASSERT_TRUE(session) << session.error().full();
  // On 16 processors, for example, the pool size is 8 and seven new threads must appear.
  EXPECT_EQ(process_threads() - before, intra_op_threads(true, core::platform::processor_count()) - 1);
}

TEST(Session, LoadFailuresSayWhy) {
  const auto missing = build_session(test_models / "absent.onnx", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(),
            "Modell laden: File at `" + (test_models / "absent.onnx").string() + "` does not exist");

  const auto garbage_path = std::filesystem::temp_directory_path() / "veilcaster-garbage.onnx";
  std::ofstream(garbage_path) << "not a model";
  const auto garbage = build_session(garbage_path, {});
  // Removed before the assertions, so a failing one leaves no file behind.
  std::filesystem::remove(garbage_path);
  ASSERT_FALSE(garbage);
  EXPECT_THAT(garbage.error().full(), StartsWith("Modell laden: "));
  EXPECT_GT(garbage.error().full().size(), std::string("Modell laden: ").size());
}

TEST(Session, OutputsOfAnotherElementTypeAreRefused) {
  // Loading succeeds; the element type is refused only when the output is read as floats after a
  // run.
  auto session = build_session(test_models / "bytes-out.onnx", {});
  ASSERT_TRUE(session) << session.error().full();
  std::vector<float> values{1, 2, 3, 4};
  const std::array<std::int64_t, 2> shape{1, 4};
  const auto output = session->run("x", values, shape);
  ASSERT_FALSE(output);
  EXPECT_THAT(output.error().full(), HasSubstr("float"));
}

TEST(Session, AStopEndsARunAndHoldsUntilCleared) {
  auto identity = build_session(test_models / "identity.onnx", {});
  ASSERT_TRUE(identity) << identity.error().full();
  std::vector<float> values{1, 2, 3, 4};
  const std::array<std::int64_t, 2> shape{1, 4};
  RunStop stop;
  // A stop that has not been requested leaves the run alone.
  ASSERT_TRUE(identity->run("x", values, shape, &stop));

  stop.request();
  // The request came before this run began and still ends it, so a stop cannot be lost between two
  // runs.
  const auto refused = identity->run("x", values, shape, &stop);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().full(), "Inferenz: abgebrochen");
  EXPECT_TRUE(identity->run("x", values, shape)) << "a run without the stop is not held";

  stop.clear();
  const auto after = identity->run("x", values, shape, &stop);
  ASSERT_TRUE(after) << after.error().full();
  EXPECT_THAT(after->values, ElementsAre(1, 2, 3, 4));
}

TEST(Session, AStopEndsARunAlreadyUnderway) {
  // A batch of this model takes many seconds; the stop comes while it runs.
  auto slow = build_session(std::filesystem::path(VEILCASTER_SLOW_MODELS) / "nsfw-vit224.onnx", {});
  ASSERT_TRUE(slow) << slow.error().full();
  std::vector<float> crops(5 * 3 * 224 * 224, 0.5F);
  const std::array<std::int64_t, 4> shape{5, 3, 224, 224};
  RunStop stop;
  std::atomic<bool> started{false};
  // Written by the run thread and read here only after join(), which orders the two accesses
  // without a lock.
  std::optional<core::Result<FloatTensor>> result;
  std::thread run([&] {
    started = true;
    result = slow->run(slow->first_input_name(), crops, shape, &stop);
  });
  while (!started.load()) std::this_thread::yield();
  // The flag is set just before run() is called, so this pause lets the thread get well inside the
  // inference before the stop is requested.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop.request();
  run.join();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(*result) << "the run went on to its end";
  EXPECT_EQ(result->error().full(), "Inferenz: abgebrochen");
}

TEST(Session, CreationsRunOneAfterAnother) {
  // Locked before the loader thread exists, so the loader cannot get in first.
  std::unique_lock held(session_lock());
  std::atomic<bool> done{false};
  std::thread loader([&] {
    auto session = build_session(test_models / "identity.onnx", {});
    EXPECT_TRUE(session);
    done = true;
  });
  // Loading this model takes milliseconds; while another creation holds the lock it must wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(done.load());
  // Must come before join(): the loader waits for this lock, and joining while holding it would
  // hang the test.
  held.unlock();
  loader.join();
  EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace veilcaster::detect
