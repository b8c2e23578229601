// The transfer rate of one file: bytes per second over a sliding window of 20 buckets of 100 ms.
//
// Threads: used by one worker at a time.
#pragma once

#include <QtGlobal>
#include <array>
#include <chrono>
#include <functional>

class RateMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kBuckets = 20;
  static constexpr int kBucketMs = 100;

  // `clock` gives the current time (tests step their own).
  explicit RateMeter(std::function<Clock::time_point()> clock = &Clock::now);

  // Starts a new window at the clock's time: the rate forgets everything before.
  void Restart();
  // Counts bytes that arrived now and returns the rate over the window (over the time since
  // Restart while that is shorter, and over at least one bucket).
  double Add(qint64 bytes);

 private:
  std::function<Clock::time_point()> m_clock;
  Clock::time_point m_origin;
  std::array<qint64, kBuckets> m_bytes{};
  qint64 m_current = 0;
};
