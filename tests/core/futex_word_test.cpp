// Waiting on a word through the futex: a wait returns as soon as the word differs, however the
// store and the wake fall against the waiter going to sleep.

#include "core/futex_word.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace dualtask {
namespace {

TEST(FutexWordTest, AWordThatAlreadyDiffersIsNotWaitedOn) {
  std::atomic<uint32_t> word{7};
  WaitWhileEqual(word, 6);
  WakeOne(word);  // nobody waits: nothing happens
  WakeAll(word);
  EXPECT_EQ(word.load(), 7u);
}

// Two threads hand a round back and forth through two words, the round trip the polling thread
// and the main thread make at every delivery; a wake lost anywhere would leave this test asleep.
TEST(FutexWordTest, EveryRoundOfAPingPongIsAnswered) {
  constexpr uint32_t kRounds = 5000;
  std::atomic<uint32_t> ping{0};
  std::atomic<uint32_t> pong{0};
  std::thread partner([&] {
    for (uint32_t seen = 0; seen < kRounds;) {
      WaitWhileEqual(ping, seen);
      seen = ping.load(std::memory_order_acquire);
      pong.store(seen, std::memory_order_release);
      WakeOne(pong);
    }
  });
  for (uint32_t round = 1; round <= kRounds; ++round) {
    ping.store(round, std::memory_order_release);
    WakeOne(ping);
    WaitWhileEqual(pong, round - 1);
    ASSERT_EQ(pong.load(), round);
  }
  partner.join();
}

TEST(FutexWordTest, WakeAllReleasesEveryWaiter) {
  std::atomic<uint32_t> gate{0};
  std::atomic<int> through{0};
  std::thread waiters[4];
  for (std::thread& t : waiters) {
    t = std::thread([&] {
      WaitWhileEqual(gate, 0);
      through.fetch_add(1);
    });
  }
  gate.store(1, std::memory_order_release);
  WakeAll(gate);
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(through.load(), 4);
}

}  // namespace
}  // namespace dualtask
