// The speed limit shared by every download: a token bucket that all transfers draw from, so the
// total stays under the limit however many books and files run. Qt Core only.
//
// Threads: any; the limit is set on the user-interface thread and drawn on by the transfers'
// worker threads at the same time.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <functional>
#include <mutex>

class RateLimiter {
 public:
  // A monotonic clock in nanoseconds, and a sleep of that many nanoseconds (tests pass their own).
  using Clock = std::function<qint64()>;
  using Sleep = std::function<void(qint64 ns)>;

  // The bucket holds at most this much time's worth of the rate, and at least kMinBurst bytes.
  static constexpr qint64 kBurstMs = 100;
  static constexpr qint64 kMinBurst = 16 * 1024;
  // A waiting transfer looks at its stop flag (and at a changed limit) at least this often.
  static constexpr qint64 kStepNs = 50'000'000;

  RateLimiter();  // the steady clock and a real sleep
  RateLimiter(Clock clock, Sleep sleep);

  // Bytes per second for all transfers together; 0 is no limit. Takes effect at once, also for
  // transfers that are waiting.
  void SetLimit(qint64 bytesPerSecond);
  qint64 Limit() const { return m_limit.load(std::memory_order_relaxed); }

  // Draws bytes that a transfer has just received and waits until the limit allows them,
  // in steps of at most kStepNs; returns early, false, once stop() is true. No limit: returns at
  // once.
  bool Throttle(qint64 bytes, const std::function<bool()>& stop);

  // The parts of Throttle: draws the bytes (the bucket may go into debt); tells how long the
  // bucket is in debt at the current limit; waits until it is not (false once stop() is true).
  void Take(qint64 bytes);
  qint64 WaitNs();
  bool Wait(const std::function<bool()>& stop);

 private:
  void Refill(qint64 now);  // under m_mutex

  Clock m_clock;
  Sleep m_sleep;
  std::atomic<qint64> m_limit{0};
  std::mutex m_mutex;
  double m_tokens = 0;  // bytes; negative while in debt
  qint64 m_last = 0;    // the clock when the bucket was last filled
};

// The program's one limiter, which every download transfer draws from.
RateLimiter& SharedRateLimiter();
