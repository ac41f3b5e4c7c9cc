#include <gtest/gtest.h>

#include "delay/delay_ring.hpp"

namespace veilcaster::engine {
namespace {

using namespace std::chrono_literals;

// Planes of a given stored size whose first Y byte tells which frame they belong to.
DelayPlanes planes_of(std::uint8_t tag, std::size_t bytes = 30) {
  DelayPlanes planes;
  planes.y.assign(bytes - 2 * (bytes / 3), tag);
  planes.u.assign(bytes / 3, 0);
  planes.v.assign(bytes / 3, 0);
  planes.width = 2;
  planes.height = 2;
  return planes;
}

class DelayRingTest : public ::testing::Test {
 protected:
  // Queues a frame now and stores its planes at once.
  DelaySlot queue_stored(DelayRing& ring, std::uint8_t tag, std::size_t bytes = 30) {
    const DelaySlot slot = ring.reserve(clock.now());
    EXPECT_TRUE(ring.store(slot, planes_of(tag, bytes)));
    return slot;
  }
  // Tags of every frame due now.
  std::vector<int> take_all(DelayRing& ring, core::Duration delay) {
    std::vector<int> tags;
    while (auto due = ring.take_due(clock.now(), delay)) tags.push_back(due->planes.y.front());
    return tags;
  }

  core::ManualClock clock;
};

TEST_F(DelayRingTest, FramesComeOutAfterTheDelayInRenderOrder) {
  DelayRing ring;
  // Workers finish out of order; the ring keeps render order.
  const DelaySlot a = ring.reserve(clock.now());
  clock.advance(100ms);
  const DelaySlot b = ring.reserve(clock.now());
  clock.advance(100ms);
  const DelaySlot c = ring.reserve(clock.now());
  ASSERT_TRUE(ring.store(c, planes_of(3)));
  ASSERT_TRUE(ring.store(a, planes_of(1)));
  ASSERT_TRUE(ring.store(b, planes_of(2)));
  EXPECT_EQ(ring.fill(clock.now()).bytes, 90u);

  clock.advance(800ms - 1ns);  // a is 1 ns short of 1 s
  EXPECT_TRUE(take_all(ring, 1s).empty());
  clock.advance(1ns);
  EXPECT_EQ(take_all(ring, 1s), std::vector<int>{1});
  clock.advance(200ms);  // b and c both due in one pass
  EXPECT_EQ(take_all(ring, 1s), (std::vector<int>{2, 3}));
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_EQ(ring.fill(clock.now()).bytes, 0u);
  EXPECT_EQ(ring.fill(clock.now()).oldest_age, 0ns);
}

TEST_F(DelayRingTest, AnUnfinishedFrameHoldsTheOutputBackForHalfASecondThenIsSkipped) {
  DelayRing ring;
  const DelaySlot late = ring.reserve(clock.now());
  queue_stored(ring, 2);
  clock.advance(1s + 499ms);
  EXPECT_TRUE(take_all(ring, 1s).empty()) << "the next frame must wait behind the unfinished one";
  clock.advance(1ms);
  EXPECT_EQ(take_all(ring, 1s), std::vector<int>{2});
  // The result that arrives after its slot was skipped goes nowhere.
  EXPECT_FALSE(ring.store(late, planes_of(1)));
  EXPECT_EQ(ring.fill(clock.now()).bytes, 0u);
}

TEST_F(DelayRingTest, AnUnfinishedFrameThatGetsItsPlanesInTheGraceTimeGoesOut) {
  DelayRing ring;
  const DelaySlot slot = ring.reserve(clock.now());
  clock.advance(1s + 200ms);
  EXPECT_TRUE(take_all(ring, 1s).empty());
  ASSERT_TRUE(ring.store(slot, planes_of(1)));
  EXPECT_EQ(take_all(ring, 1s), std::vector<int>{1});
}

TEST_F(DelayRingTest, ClearDiscardsEverythingAndLateResultsButKeepsCountingIndexes) {
  DelayRing ring;
  queue_stored(ring, 1);
  const DelaySlot pending = ring.reserve(clock.now());
  ring.clear();
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_EQ(ring.fill(clock.now()).bytes, 0u);
  EXPECT_FALSE(ring.store(pending, planes_of(2)));
  EXPECT_EQ(ring.fill(clock.now()).bytes, 0u);

  const DelaySlot next = ring.reserve(clock.now());
  EXPECT_EQ(next.index, 2u);
  EXPECT_EQ(next.generation, pending.generation + 1);
  // A stale result must not land in the new slot that now sits where it expected its own.
  EXPECT_FALSE(ring.store(DelaySlot{next.index, pending.generation}, planes_of(9)));
  ASSERT_TRUE(ring.store(next, planes_of(3)));
  clock.advance(1s);
  EXPECT_EQ(take_all(ring, 1s), std::vector<int>{3});
}

TEST_F(DelayRingTest, TheByteCapShortensTheDelayToWhatFitsInsteadOfBlackingTheOutput) {
  // Room for three frames of 30 bytes, queued every 100 ms with a 5 s delay: trimming alone
  // would drop every frame before it is due.
  DelayRing ring(90);
  std::vector<int> out;
  for (int i = 1; i <= 30; ++i) {
    queue_stored(ring, static_cast<std::uint8_t>(i));
    for (int tag : take_all(ring, 5s)) out.push_back(tag);
    clock.advance(100ms);
  }
  ASSERT_FALSE(out.empty()) << "with the cap full, nothing ever went out";
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
  ASSERT_TRUE(ring.shortened_delay());
  EXPECT_LE(*ring.shortened_delay(), 300ms);
  EXPECT_LE(ring.fill(clock.now()).bytes, 120u);
  // Once it fits, frames keep flowing, one per frame queued, without further losses.
  const std::vector<int> tail(out.end() - 10, out.end());
  for (std::size_t i = 1; i < tail.size(); ++i) EXPECT_EQ(tail[i], tail[i - 1] + 1);

  ring.clear();  // a new delay builds up to its full length again
  EXPECT_FALSE(ring.shortened_delay());
}

TEST_F(DelayRingTest, TrimmedSlotsIgnoreTheirLateResults) {
  DelayRing ring(50);
  const DelaySlot first = ring.reserve(clock.now());
  queue_stored(ring, 2, 30);
  queue_stored(ring, 3, 30);  // 60 bytes stored: over the cap
  ring.reserve(clock.now());  // trims the empty first slot and frame 2
  EXPECT_EQ(ring.fill(clock.now()).bytes, 30u);
  EXPECT_FALSE(ring.store(first, planes_of(1)));
  EXPECT_EQ(ring.fill(clock.now()).bytes, 30u);
  EXPECT_EQ(take_all(ring, 5s), std::vector<int>{3});  // the cap left no delay: due at once
}

// Frames due within the lead go to the workers for decoding, each once and oldest first; a
// picture decoded ahead comes out with its frame, and one for a cleared ring is refused.
TEST_F(DelayRingTest, FramesDueSoonAreHandedOutForDecodingOnce) {
  DelayRing ring;
  const DelaySlot first = queue_stored(ring, 1);
  clock.advance(30ms);
  const DelaySlot unencoded = ring.reserve(clock.now());
  clock.advance(30ms);
  queue_stored(ring, 3);

  clock.advance(1s - 60ms - kDecodeLead - 1ns);  // the first is due in 100 ms + 1 ns
  EXPECT_FALSE(ring.next_to_decode(clock.now(), 1s, kDecodeLead));
  clock.advance(1ns);
  auto request = ring.next_to_decode(clock.now(), 1s, kDecodeLead);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->slot.index, first.index);
  EXPECT_EQ(request->planes->y.front(), 1);
  EXPECT_FALSE(ring.next_to_decode(clock.now(), 1s, kDecodeLead)) << "handed out once; the others are later";

  clock.advance(60ms);  // all three within the lead: the unencoded one is passed over
  auto third = ring.next_to_decode(clock.now(), 1s, kDecodeLead);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->planes->y.front(), 3);
  EXPECT_FALSE(ring.next_to_decode(clock.now(), 1s, kDecodeLead));
  EXPECT_FALSE(ring.store_decoded(unencoded, {1, 2, 3})) << "a slot without planes takes no picture";

  ASSERT_TRUE(ring.store_decoded(request->slot, {7, 8, 9}));
  EXPECT_EQ(ring.decoded(), 1u);
  clock.advance(40ms);  // the first is due
  auto due = ring.take_due(clock.now(), 1s);
  ASSERT_TRUE(due);
  EXPECT_EQ(due->planes.y.front(), 1);
  EXPECT_EQ(due->nv12, (std::vector<std::uint8_t>{7, 8, 9}));

  ring.clear();
  EXPECT_FALSE(ring.store_decoded(third->slot, {1})) << "cleared since it was handed out";
  EXPECT_EQ(ring.decoded(), 0u);
}

}  // namespace
}  // namespace veilcaster::engine
