// The shared speed limit: a token bucket on a clock of the test's own, where a sleep moves the
// clock on. Rates are counted in the test's time, so nothing here depends on the machine's speed.
#include "engine/rate_limiter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr qint64 kSecond = 1'000'000'000;

// A clock that only the sleeps move.
struct FakeTime {
  qint64 Now = 5 * kSecond;
  std::vector<qint64> Sleeps;
  std::function<void()> OnSleep;  // runs after each sleep (to change the limit, stop, ...)

  RateLimiter Limiter() {
    return RateLimiter([this] { return Now; },
                       [this](qint64 ns) {
                         Sleeps.push_back(ns);
                         Now += ns;
                         if (OnSleep) OnSleep();
                       });
  }
};

TEST(RateLimiterTest, NoLimitNeverWaits) {
  FakeTime time;
  RateLimiter limiter = time.Limiter();
  for (int i = 0; i < 1000; ++i) EXPECT_TRUE(limiter.Throttle(8192, nullptr));
  EXPECT_TRUE(time.Sleeps.empty());
  EXPECT_EQ(limiter.WaitNs(), 0);
}

TEST(RateLimiterTest, TransfersTogetherStayAtTheLimit) {
  // Three transfers taking 8 KiB chunks in turn, as books on three threads do, at several limits.
  for (const qint64 limit :
       {qint64(10 * 1024), qint64(2 * 1024 * 1024), qint64(50 * 1024 * 1024)}) {
    FakeTime time;
    RateLimiter limiter = time.Limiter();
    limiter.SetLimit(limit);
    const qint64 start = time.Now;
    qint64 total = 0;
    const qint64 goal = limit * 20;  // twenty seconds' worth
    while (total < goal) {
      for (int transfer = 0; transfer < 3; ++transfer) {
        ASSERT_TRUE(limiter.Throttle(8192, [] { return false; }));
        total += 8192;
      }
    }
    const double seconds = double(time.Now - start) / double(kSecond);
    const double rate = double(total) / seconds;
    EXPECT_NEAR(rate, double(limit), double(limit) * 0.01) << limit;
    for (const qint64 sleep : time.Sleeps) EXPECT_LE(sleep, RateLimiter::kStepNs);
  }
}

TEST(RateLimiterTest, ABurstIsSmallAfterAnIdleTime) {
  FakeTime time;
  RateLimiter limiter = time.Limiter();
  limiter.SetLimit(1024 * 1024);
  time.Now += 60 * kSecond;  // a minute without downloads fills the bucket only to its size
  qint64 free = 0;
  while (time.Sleeps.empty()) {
    limiter.Throttle(8192, nullptr);
    free += 8192;
  }
  EXPECT_LE(free, 1024 * 1024 * RateLimiter::kBurstMs / 1000 + 8192);
}

TEST(RateLimiterTest, AChangedLimitActsOnAWaitingTransfer) {
  FakeTime time;
  RateLimiter limiter = time.Limiter();
  limiter.SetLimit(1000);  // 1 MB at 1000 B/s: a wait of some 1000 s
  int steps = 0;
  time.OnSleep = [&] {
    if (++steps == 2) limiter.SetLimit(0);
  };
  EXPECT_TRUE(limiter.Throttle(1'000'000, [] { return false; }));
  EXPECT_EQ(steps, 2);

  // Raised rather than lifted: the debt is paid at the new rate.
  steps = 0;
  time.Sleeps.clear();
  limiter.SetLimit(1000);
  time.OnSleep = [&] {
    if (++steps == 1) limiter.SetLimit(1'000'000'000);
  };
  const qint64 start = time.Now;
  EXPECT_TRUE(limiter.Throttle(1'000'000, [] { return false; }));
  EXPECT_LT(time.Now - start, kSecond);
}

TEST(RateLimiterTest, AWaitingTransferNoticesStop) {
  FakeTime time;
  RateLimiter limiter = time.Limiter();
  limiter.SetLimit(1000);
  bool stop = false;
  int steps = 0;
  time.OnSleep = [&] { stop = ++steps == 3; };
  EXPECT_FALSE(limiter.Throttle(1'000'000, [&] { return stop; }));
  EXPECT_EQ(steps, 3);
  for (const qint64 sleep : time.Sleeps) EXPECT_EQ(sleep, RateLimiter::kStepNs);
}

TEST(RateLimiterTest, DrawsFromManyThreadsAddUp) {
  // The clock stands still: every byte drawn becomes debt, and none may be lost between threads.
  qint64 now = 0;
  RateLimiter limiter([&now] { return now; }, [](qint64) {});
  limiter.SetLimit(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&limiter] {
      for (int i = 0; i < 1000; ++i) limiter.Take(100);
    });
  for (std::thread& thread : threads) thread.join();
  // 400,000 bytes at 1000 B/s: 400 s.
  EXPECT_NEAR(double(limiter.WaitNs()), 400.0 * double(kSecond), 2.0);
}

TEST(RateLimiterTest, TheSharedLimiterIsOne) {
  EXPECT_EQ(&SharedRateLimiter(), &SharedRateLimiter());
  EXPECT_EQ(SharedRateLimiter().Limit(), 0);
}

}  // namespace
