/*
 * Tests the unbounded channel through its public sender and receiver. Values must come out in
 * sending order, closing the receiver must release what is queued, and concurrent producers must
 * lose nothing.
 */
#include "platform/channel/channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using platform::channel::unbounded;

TEST(Channel, DeliversInSendingOrderAcrossSenderCopies) {
  auto [tx, rx] = unbounded<int>();
  auto tx2 = tx;
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx2.send(2));
  EXPECT_TRUE(tx.send(3));
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_EQ(rx.try_recv(), 3);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Channel, SendAfterReceiverIsGoneIsIgnored) {
  auto pair = unbounded<std::shared_ptr<int>>();
  auto tx = pair.first;
  auto queued = std::make_shared<int>(7);
  {
    // Moving the receiver into this scope makes its destruction at the closing brace the moment
    // the channel closes.
    auto rx = std::move(pair.second);
    EXPECT_TRUE(tx.send(queued));
    // One reference is the local variable, the other sits in the queue.
    EXPECT_EQ(queued.use_count(), 2);
  }
  // Closing released what was still queued, and later sends neither fail loudly nor keep the value.
  EXPECT_EQ(queued.use_count(), 1);
  EXPECT_FALSE(tx.send(queued));
  EXPECT_EQ(queued.use_count(), 1);
}

TEST(Channel, ProducersOnSeveralThreadsLoseNothingAndKeepTheirOwnOrder) {
  auto [tx, rx] = unbounded<std::pair<int, int>>();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread owns its copy of the sender.
    threads.emplace_back([sender = tx, t] {
      for (int i = 0; i < kPerThread; ++i) sender.send({t, i});
    });
  }
  std::vector<int> next(kThreads, 0);
  int received = 0;
  while (received < kThreads * kPerThread) {
    if (auto v = rx.try_recv()) {
      // Threads may interleave freely, but the values of one thread must arrive counting up from
      // 0.
      ASSERT_EQ(v->second, next[v->first]);
      next[v->first] += 1;
      received += 1;
    }
  }
  for (auto& th : threads) th.join();
  // Nothing may remain after 8000 values, so duplicates fail too.
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

}  // namespace
