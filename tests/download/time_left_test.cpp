// The time-left estimate: a smoothed rate over one-second windows, nothing while unknown or
// stalled, and the texts the download window shows.
#include "download/time_left.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Bytes is a running total, not the size of one chunk: {1000, 10000} followed by {2000, 30000} is
// a second in which 20000 bytes arrived.
struct Sample {
  qint64 Ms;
  qint64 Bytes;
};

struct EstimateCase {
  const char* Name;
  std::vector<Sample> Samples;
  // Kept apart from the last sample's time, so that a case can let the clock run on without a
  // sample and still expect the stall to be noticed.
  qint64 NowMs;
  qint64 Remaining;
  std::optional<qint64> Expected;
};

TEST(TimeLeftEstimatorTest, EstimatesFromTheSmoothedRate) {
  // A rate needs a start point and a full second after it, so 9000 bytes in 900 ms give nothing.
  // In "slow but moving" the count last grew 500 ms before the question, so the estimate stands.
  const EstimateCase cases[] = {
      {.Name = "no sample", .Samples = {}, .NowMs = 0, .Remaining = 1000, .Expected = {}},
      {.Name = "a start point only",
       .Samples = {{0, 0}},
       .NowMs = 500,
       .Remaining = 1000,
       .Expected = {}},
      {.Name = "less than one window",
       .Samples = {{0, 0}, {400, 4000}, {900, 9000}},
       .NowMs = 900,
       .Remaining = 10000,
       .Expected = {}},
      {.Name = "one window at 10 kB/s",
       .Samples = {{0, 0}, {500, 5000}, {1000, 10000}},
       .NowMs = 1000,
       .Remaining = 100000,
       .Expected = 10},
      {.Name = "rounded up to a whole second",
       .Samples = {{0, 0}, {1000, 10000}},
       .NowMs = 1000,
       .Remaining = 10001,
       .Expected = 2},
      // 10 kB/s, then a window at 20 kB/s: 0.3 * 20000 + 0.7 * 10000 = 13000 B/s.
      {.Name = "a burst moves the rate only partly",
       .Samples = {{0, 0}, {1000, 10000}, {2000, 30000}},
       .NowMs = 2000,
       .Remaining = 130000,
       .Expected = 10},
      {.Name = "nothing remains",
       .Samples = {{0, 0}, {1000, 10000}},
       .NowMs = 1000,
       .Remaining = 0,
       .Expected = {}},
      {.Name = "more received than the size",
       .Samples = {{0, 0}, {1000, 10000}},
       .NowMs = 1000,
       .Remaining = -50,
       .Expected = {}},
      {.Name = "stalled for five seconds",
       .Samples = {{0, 0}, {1000, 10000}, {6000, 10000}},
       .NowMs = 6000,
       .Remaining = 1000,
       .Expected = {}},
      {.Name = "stalled by the clock alone",
       .Samples = {{0, 0}, {1000, 10000}},
       .NowMs = 6000,
       .Remaining = 1000,
       .Expected = {}},
      {.Name = "slow but moving",
       .Samples = {{0, 0}, {1000, 10000}, {4000, 10100}},
       .NowMs = 4500,
       .Remaining = 1000,
       .Expected = 1},
  };
  for (const EstimateCase& c : cases) {
    // A fresh estimator for each case: a rate left from the case before would blend into the next.
    TimeLeftEstimator estimator;
    for (const Sample& s : c.Samples) estimator.Sample(s.Ms, s.Bytes);
    EXPECT_EQ(estimator.SecondsLeft(c.NowMs, c.Remaining), c.Expected) << c.Name;
  }
}

TEST(TimeLeftEstimatorTest, ChunksDoNotMakeTheEstimateJump) {
  // 8 KiB chunks at an even 100 KiB/s, then one second of a doubled rate: the estimate moves
  // by less than a third, not by half.
  TimeLeftEstimator estimator;
  qint64 bytes = 0;
  qint64 ms = 0;
  // The loop leaves ms at 10080 and bytes one chunk ahead of the last sample, which is where the
  // faster loop picks up.
  for (; ms <= 10000; ms += 80) {
    estimator.Sample(ms, bytes);
    bytes += 8192;
  }
  const qint64 remaining = 100 * 1024 * 60;
  const qint64 before = *estimator.SecondsLeft(ms, remaining);
  EXPECT_NEAR(double(before), 60.0, 2.0);
  // The end is fixed before ms moves. The same chunk every 40 ms is 204800 B/s.
  for (const qint64 end = ms + 1000; ms <= end; ms += 40) {
    estimator.Sample(ms, bytes);
    bytes += 8192;
  }
  const qint64 after = *estimator.SecondsLeft(ms, remaining);
  EXPECT_LT(after, before);
  // Following the doubled rate at once would give 30 s. One full window weighted 0.3 gives 133120
  // B/s, or 47 s, above the limit of 40 for a start of 60.
  EXPECT_GT(after, before * 2 / 3);
}

TEST(TimeLeftEstimatorTest, ResetForgetsTheRate) {
  TimeLeftEstimator estimator;
  estimator.Sample(0, 0);
  estimator.Sample(1000, 10000);
  ASSERT_TRUE(estimator.SecondsLeft(1000, 1000));
  estimator.Reset();
  EXPECT_FALSE(estimator.SecondsLeft(1000, 1000));
  EXPECT_EQ(estimator.Rate(), 0.0);
  // After a resume the count goes on from where it stood: only new bytes make the rate.
  estimator.Sample(50000, 10000);
  estimator.Sample(51000, 15000);
  // 5000 new bytes in one second. Counting from zero would give 15000, and blending with the rate
  // before the reset 8500.
  EXPECT_EQ(estimator.Rate(), 5000.0);
}

TEST(TimeLeftTextTest, ShowsRoundedMinutesAndHours) {
  // Minutes round half up (89 s is 1, 90 s is 2), but both outer limits look at the seconds
  // themselves: 59 s is not yet a minute, and 86399 s rounds to 24 h 0 min without becoming a day.
  const struct {
    std::optional<qint64> Seconds;
    const char* Expected;
  } cases[] = {
      {{}, ""},
      {0, "less than a minute left"},
      {59, "less than a minute left"},
      {60, "about 1 min left"},
      {89, "about 1 min left"},
      {90, "about 2 min left"},
      {12 * 60 + 10, "about 12 min left"},
      {59 * 60 + 29, "about 59 min left"},
      {59 * 60 + 30, "about 1 h 0 min left"},
      {2 * 3600 + 5 * 60, "about 2 h 5 min left"},
      {24 * 3600 - 1, "about 24 h 0 min left"},
      {24 * 3600, "more than a day left"},
      {400LL * 24 * 3600, "more than a day left"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimeLeftText(c.Seconds), QString::fromLatin1(c.Expected))
        << (c.Seconds ? *c.Seconds : -1);
}

}  // namespace
