// The transfer rate over its sliding window, on a clock the test steps by hand.
#include "engine/rate_meter.h"

#include <gtest/gtest.h>

namespace {

struct Step {
  const char* What;
  int AtMs;      // since the start of the window
  qint64 Bytes;  // arriving then
  double Rate;   // bytes per second expected after them
};

// Window: 20 buckets of 100 ms; the rate is over the time since the start while that is shorter
// than the window, and over at least one bucket.
const Step kSteps[] = {
    {.What = "first bytes count over one bucket", .AtMs = 0, .Bytes = 1000, .Rate = 10000},
    {.What = "same bucket adds up", .AtMs = 50, .Bytes = 1000, .Rate = 20000},
    {.What = "a second in, over the second", .AtMs = 1000, .Bytes = 0, .Rate = 2000},
    {.What = "window full: over 1.9 s and the current bucket",
     .AtMs = 1950,
     .Bytes = 1900,
     .Rate = 3900 * 1000.0 / 1950},
    // At 2.5 s the buckets of 0.0 to 0.5 s have left the window.
    {.What = "old buckets leave the window",
     .AtMs = 2500,
     .Bytes = 0,
     .Rate = 1900 * 1000.0 / 1900},
    {.What = "a pause longer than the window forgets all",
     .AtMs = 10000,
     .Bytes = 380,
     .Rate = 380 * 1000.0 / 1900},
};

TEST(RateMeterTest, SlidingWindow) {
  RateMeter::Clock::time_point now{};
  const RateMeter::Clock::time_point start = now;
  RateMeter meter([&now] { return now; });
  for (const Step& step : kSteps) {
    now = start + std::chrono::milliseconds(step.AtMs);
    EXPECT_DOUBLE_EQ(meter.Add(step.Bytes), step.Rate) << step.What;
  }
  // A restart opens a new window at the clock's time.
  meter.Restart();
  now += std::chrono::milliseconds(30);
  EXPECT_DOUBLE_EQ(meter.Add(500), 5000);
  now += std::chrono::milliseconds(270);
  EXPECT_DOUBLE_EQ(meter.Add(100), 600 * 1000.0 / 300);
}

}  // namespace
