#include "veilcaster/media/frame_sink.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace veilcaster::media {
namespace {

using namespace std::chrono_literals;

// Frames are told apart by their capture time: frame n is captured at n ns.
core::TimePoint at(std::int64_t n) { return core::TimePoint{} + core::Duration(n); }
std::int64_t id_of(const CapturedFrame& captured) { return captured.captured.time_since_epoch().count(); }

FramePtr tiny_frame() { return *Frame::rgba(1, 1, {1, 2, 3, 255}); }

TEST(FrameSink, ThirdSendDropsTheOldestAndKeepsTheNewestTwo) {
  auto channel = make_frame_channel();
  const auto frame = tiny_frame();
  // Nobody receives while the frames are sent: a send that waited for room would never return.
  auto sent = std::async(std::launch::async, [sink = channel.sink, frame] mutable {
    for (int n = 1; n <= 3; ++n) sink.send(frame, at(n));
  });
  ASSERT_EQ(sent.wait_for(5s), std::future_status::ready) << "a send blocked";

  std::vector<std::int64_t> received;
  while (auto item = channel.receiver.try_recv()) {
    EXPECT_EQ(item->frame, frame);
    received.push_back(id_of(*item));
  }
  EXPECT_EQ(received, (std::vector<std::int64_t>{2, 3}));
}

TEST(FrameSink, SendAfterTheEngineIsGoneDropsTheFrameQuietly) {
  auto channel = make_frame_channel();
  channel.receiver.reset();
  auto sent = std::async(std::launch::async, [sink = channel.sink] mutable { sink.send(tiny_frame(), at(1)); });
  EXPECT_EQ(sent.wait_for(5s), std::future_status::ready);
}

// Two capture threads (an old one that has not yet seen its stop flag, and a new one) send as fast
// as they can while the engine receives. No send may block, no frame may arrive twice or out of
// order, and the last frame sent must reach the engine.
TEST(FrameSink, ConcurrentSendsAndReceivesNeverBlockNorDuplicate) {
  constexpr std::int64_t kPerProducer = 200'000;
  constexpr std::int64_t kProducerStride = 1'000'000;  // producer p sends ids p·stride + 1 … + kPerProducer
  auto channel = make_frame_channel();
  const auto frame = tiny_frame();

  std::vector<std::future<void>> producers;
  for (std::int64_t p = 0; p < 2; ++p) {
    producers.push_back(std::async(std::launch::async, [sink = channel.sink, frame, p]() mutable {
      for (std::int64_t n = 1; n <= kPerProducer; ++n) sink.send(frame, at(p * kProducerStride + n));
    }));
  }
  std::vector<std::int64_t> received;
  auto all_sent = [&] {
    for (auto& producer : producers)
      if (producer.wait_for(0s) != std::future_status::ready) return false;
    return true;
  };
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < give_up) {
    const bool finished = all_sent();
    if (auto item = channel.receiver.recv_for(1ms)) {
      received.push_back(id_of(*item));
    } else if (finished) {
      break;  // everything is sent and the queue is empty
    }
  }
  ASSERT_TRUE(all_sent()) << "a send blocked";

  std::int64_t last[2] = {0, 0};
  for (const auto id : received) {
    const auto p = id / kProducerStride;
    ASSERT_GT(id, last[p]) << "frame " << id << " arrived twice or out of order";
    last[p] = id;
  }
  ASSERT_FALSE(received.empty());
  EXPECT_TRUE(received.back() == kPerProducer || received.back() == kProducerStride + kPerProducer)
      << "the last frame received, " << received.back() << ", is no producer's last";
}

}  // namespace
}  // namespace veilcaster::media
