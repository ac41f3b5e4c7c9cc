/*
 * Tests the channel's queueing, blocking and disconnecting, then Select, which waits on several
 * receivers at once. Each test makes its own channel and drops handles with reset() to bring about
 * a disconnect, which comes only when the last handle of a side is gone. Time checks set only a
 * lower bound on a wait that should run out, so a slow machine does not fail them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "veilcaster/core/channel.hpp"

namespace veilcaster::core {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DropOldestKeepsTheNewestTwo) {
  auto [tx, rx] = bounded<int>(2);
  // The value is the number of items pushed out: the third send finds 1 and 2 queued, drops 1 and
  // reports 1.
  EXPECT_EQ(tx.send_drop_oldest(1).value(), 0u);
  EXPECT_EQ(tx.send_drop_oldest(2).value(), 0u);
  EXPECT_EQ(tx.send_drop_oldest(3).value(), 1u);
  EXPECT_EQ(rx.try_recv().value(), 2);
  EXPECT_EQ(rx.try_recv().value(), 3);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
}

TEST(Channel, TrySendHandsTheItemBack) {
  auto [tx, rx] = bounded<std::string>(1);
  ASSERT_TRUE(tx.try_send("a"));
  auto full = tx.try_send("b");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().reason, SendError::Full);
  EXPECT_EQ(full.error().item, "b");
  // The channel was full with "a" when its only receiver left, yet the next send must report
  // Disconnected, not Full.
  rx.reset();
  auto gone = tx.try_send("c");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().reason, SendError::Disconnected);
  EXPECT_EQ(gone.error().item, "c");
}

TEST(Channel, DisconnectsWhenEverySenderIsGoneAfterDraining) {
  auto [tx, rx] = unbounded<int>();
  // A copied sender counts as a sender of its own, so the channel stays open until both are reset.
  auto second = tx;
  ASSERT_TRUE(tx.send(1));
  tx.reset();
  EXPECT_FALSE(rx.is_closed());
  second.reset();
  EXPECT_FALSE(rx.is_closed());  // one item still queued
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  EXPECT_TRUE(rx.is_closed());
}

TEST(Channel, BlockingSendWaitsForRoomAndFailsWhenReceiversLeave) {
  auto [tx, rx] = bounded<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::atomic<bool> sent = false;
  // The thread works on its own copy of the sender but shares the flag sent by reference.
  std::thread producer([&, tx = tx]() mutable {
    EXPECT_TRUE(tx.send(2));
    sent = true;
    auto result = tx.send(3);  // blocks until the receiver is dropped
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error().item, 3);
  });
  // Gives the producer time to block. If it starts late, sent is still false, so the check holds
  // either way.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(rx.recv(), 1);
  while (!sent) std::this_thread::sleep_for(1ms);
  // 2 fills the channel again, so the send of 3 waits until the only receiver is gone.
  std::this_thread::sleep_for(20ms);
  rx.reset();
  producer.join();
}

TEST(Channel, RecvUntilReturnsEmptyAtTheDeadline) {
  auto [tx, rx] = unbounded<int>();
  const auto start = SteadyClock::now();
  EXPECT_EQ(rx.recv_until(start + 30ms).error(), RecvError::Empty);
  EXPECT_GE(SteadyClock::now() - start, 30ms);
}

TEST(Channel, ConcurrentDropOldestNeverDuplicatesOrLoses) {
  auto [tx, rx] = bounded<int>(2);
  constexpr int kItems = 20000;
  std::atomic<bool> done = false;
  std::set<int> seen;
  std::thread consumer([&, rx = rx]() mutable {
    // Starts below the first item, 0, so that the strict comparison holds for it too.
    int last = -1;
    while (true) {
      // The short timeout lets the consumer look at done again when nothing arrives.
      auto item = rx.recv_for(5ms);
      if (item) {
        EXPECT_GT(*item, last);  // order kept, nothing delivered twice
        last = *item;
        seen.insert(*item);
      } else if (done) {
        // The wait may run out just before the last sends and done be read just after them, so
        // items can remain queued; the sum below adds them.
        break;
      }
    }
  });
  std::size_t dropped = 0;
  for (int i = 0; i < kItems; ++i) dropped += tx.send_drop_oldest(i).value();
  done = true;
  consumer.join();
  // Everything was either received or counted as dropped, except what is still queued.
  EXPECT_EQ(seen.size() + dropped + rx.queued(), static_cast<std::size_t>(kItems));
  EXPECT_LE(rx.queued(), 2u);
}

// Both receivers are ready in each of the 400 rounds. An even choice gives about 200 picks each,
// while always taking the first would give 400 and 0; the bound of 100 leaves room for chance.
TEST(Select, PicksEveryReadyReceiverSometimes) {
  auto [tx_a, rx_a] = unbounded<int>();
  auto [tx_b, rx_b] = unbounded<int>();
  Select select;
  const auto a = select.add(rx_a);
  const auto b = select.add(rx_b);
  int picked_a = 0, picked_b = 0;
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(tx_a.send(i));
    ASSERT_TRUE(tx_b.send(i));
    const auto index = select.wait_until(SteadyClock::now() + 1s);
    ASSERT_TRUE(index);
    if (*index == a) {
      ++picked_a;
      // Both items are taken whichever was picked, so the next round starts with two empty queues.
      ASSERT_TRUE(rx_a.try_recv());
      ASSERT_TRUE(rx_b.try_recv());
    } else {
      ASSERT_EQ(*index, b);
      ++picked_b;
      ASSERT_TRUE(rx_b.try_recv());
      ASSERT_TRUE(rx_a.try_recv());
    }
  }
  EXPECT_GT(picked_a, 100);
  EXPECT_GT(picked_b, 100);
}

TEST(Select, WakesForAnItemSentFromAnotherThreadAndTimesOutOtherwise) {
  auto [tx, rx] = unbounded<int>();
  Select select;
  select.add(rx);
  const auto start = SteadyClock::now();
  EXPECT_EQ(select.wait_until(start + 30ms), std::nullopt);
  EXPECT_GE(SteadyClock::now() - start, 30ms);

  std::thread producer([tx = tx]() mutable {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(tx.send(5));
  });
  // The index is the place in the order of adding. Select only reports readiness; the item stays
  // queued for try_recv.
  EXPECT_EQ(select.wait_until(SteadyClock::now() + 5s), 0u);
  EXPECT_EQ(rx.try_recv().value(), 5);
  producer.join();
}

TEST(Select, ClosedReceiverIsReadyAndCanBeLeftOut) {
  auto [tx_closed, rx_closed] = unbounded<int>();
  auto [tx_open, rx_open] = unbounded<int>();
  tx_closed.reset();
  Select with_closed;
  with_closed.add(rx_closed);
  EXPECT_EQ(with_closed.wait_until(SteadyClock::now() + 1s), 0u);  // a closed channel is ready at once

  Select without_closed;
  // A closed receiver would end every wait at once, so the caller leaves it out. tx_open is still
  // held, so the other receiver is neither closed nor ready and the wait runs its full time.
  if (!rx_closed.is_closed()) without_closed.add(rx_closed);
  without_closed.add(rx_open);
  const auto start = SteadyClock::now();
  EXPECT_EQ(without_closed.wait_until(start + 30ms), std::nullopt);
  EXPECT_GE(SteadyClock::now() - start, 30ms);
}

}  // namespace
}  // namespace veilcaster::core
