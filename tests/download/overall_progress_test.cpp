// The joint progress of the download windows: totals, the four steps and the value shown.
#include "download/overall_progress.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

// Feeds OverallProgress the steps reported by download windows and checks its totals, its value in
// thousandths and what reaches the display. A new download adds its size, received bytes add to
// the downloaded total, and closing a window takes both of its figures out again. The first
// argument of the new and closed steps counts the open windows, including the one concerned, so 1
// marks the first or the last. Restored windows are summed between a begin and an end step. The
// value itself may leave 0..1000, but the display gets it held within that range.
constexpr qint64 kMB = 1024 * 1024;

struct Shown {
  bool Active;
  TaskbarProgressState State;
  qint64 Value;
  qint64 Maximum;
  bool operator==(const Shown&) const = default;
};

class RecordingDisplay : public TaskbarProgressDisplay {
 public:
  void ShowProgress(bool active, TaskbarProgressState state, qint64 value,
                    qint64 maximum) override {
    Calls.push_back({active, state, value, maximum});
  }
  std::vector<Shown> Calls;
};

class OverallProgressTest : public ::testing::Test {
 protected:
  // Declared before m_progress, which is given its address, so it is built first and destroyed
  // last.
  RecordingDisplay m_display;
  OverallProgress m_progress{&m_display};
};

TEST_F(OverallProgressTest, StartsHidden) {
  EXPECT_FALSE(m_progress.Active());
  EXPECT_EQ(m_progress.ProgressState(), fstpsNoProgress);
  EXPECT_EQ(m_progress.ProgressValue(), 0);
  EXPECT_EQ(OverallProgress::ProgressValueMax, 1000);
  // Construction alone tells the display nothing.
  EXPECT_TRUE(m_display.Calls.empty());
}

TEST_F(OverallProgressTest, TwoBooksEighthDone) {
  m_progress.NewDownloadStep(1, 100 * kMB);
  EXPECT_TRUE(m_progress.Active());
  EXPECT_EQ(m_progress.ProgressState(), fstpsNormal);
  m_progress.NewDownloadStep(2, 300 * kMB);
  // 50 of 100 + 300 MB is one eighth, 125 thousandths.
  m_progress.DataReceivedStep(50 * kMB);
  EXPECT_EQ(m_progress.TotalDownloaded(), 50 * kMB);
  EXPECT_EQ(m_progress.TotalSizeToDownload(), 400 * kMB);
  EXPECT_EQ(m_progress.ProgressValue(), 125);
  EXPECT_EQ(m_display.Calls.back(), (Shown{true, fstpsNormal, 125, 1000}));
}

TEST_F(OverallProgressTest, ClosingAFinishedBookLeavesTheOther) {
  m_progress.NewDownloadStep(1, 100 * kMB);
  m_progress.NewDownloadStep(2, 300 * kMB);
  m_progress.DataReceivedStep(100 * kMB);
  m_progress.DataReceivedStep(150 * kMB);
  // Before closing the totals are 250 of 400 MB. Taking out 100 and 100 leaves 150 of 300, which
  // is 500.
  m_progress.WindowClosedStep(2, 100 * kMB, 100 * kMB);
  EXPECT_EQ(m_progress.TotalDownloaded(), 150 * kMB);
  EXPECT_EQ(m_progress.TotalSizeToDownload(), 300 * kMB);
  EXPECT_EQ(m_progress.ProgressValue(), 500);
  EXPECT_TRUE(m_progress.Active());
}

TEST_F(OverallProgressTest, RestoredBooksShowTheirProgressAtOnce) {
  m_progress.RestoreBeginStep();
  m_progress.RestoreWindowStep(40 * kMB, 100 * kMB);
  m_progress.RestoreWindowStep(10 * kMB, 300 * kMB);
  // The window steps only add up. The bar becomes active at the end step, with 40 + 10 of 400 MB.
  EXPECT_FALSE(m_progress.Active());
  m_progress.RestoreEndStep();
  EXPECT_EQ(m_progress.ProgressValue(), 125);
  EXPECT_EQ(m_progress.ProgressState(), fstpsNormal);
  EXPECT_TRUE(m_progress.Active());
  EXPECT_EQ(m_display.Calls.back(), (Shown{true, fstpsNormal, 125, 1000}));
}

TEST_F(OverallProgressTest, DataFetchedAgainShowsAFullBar) {
  m_progress.NewDownloadStep(1, 100 * kMB);
  m_progress.DataReceivedStep(90 * kMB);
  m_progress.DataReceivedStep(60 * kMB);  // a file started over after its server changed it
  // 150 of 100 MB: the value keeps the excess, and only what is sent to the display is limited.
  EXPECT_EQ(m_progress.ProgressValue(), 1500);
  EXPECT_EQ(m_display.Calls.back(), (Shown{true, fstpsNormal, 1000, 1000}));
}

TEST_F(OverallProgressTest, ClosingTheLastWindowHidesAndTheNextDownloadStartsFromZero) {
  m_progress.NewDownloadStep(1, 100 * kMB);
  m_progress.DataReceivedStep(30 * kMB);
  // Closing with a count of 1 hides the bar without subtracting.
  m_progress.WindowClosedStep(1, 30 * kMB, 100 * kMB);
  EXPECT_FALSE(m_progress.Active());
  EXPECT_EQ(m_progress.ProgressState(), fstpsNoProgress);
  EXPECT_EQ(m_progress.TotalDownloaded(), 30 * kMB);  // left for the next new download to reset
  EXPECT_FALSE(m_display.Calls.back().Active);

  // A count of 1 clears the old totals before the new size is added, so the 30 MB left over do not
  // show up in the next book.
  m_progress.NewDownloadStep(1, 200 * kMB);
  EXPECT_EQ(m_progress.TotalDownloaded(), 0);
  EXPECT_EQ(m_progress.TotalSizeToDownload(), 200 * kMB);
  EXPECT_EQ(m_progress.ProgressValue(), 0);
  EXPECT_EQ(m_display.Calls.back(), (Shown{true, fstpsNormal, 0, 1000}));
}

TEST_F(OverallProgressTest, NothingToDownloadShowsZeroWithoutDividing) {
  struct Case {
    const char* Name;
    qint64 Size;
    qint64 Received;
  } const cases[] = {
      {"empty book", 0, 0}, {"empty book with data", 0, 4096}, {"negative size", -5, 100}};
  for (const Case& c : cases) {
    OverallProgress progress;
    progress.NewDownloadStep(1, c.Size);
    progress.DataReceivedStep(c.Received);
    EXPECT_EQ(progress.ProgressValue(), 0) << c.Name;
    EXPECT_TRUE(progress.Active()) << c.Name;
  }
  m_progress.NewDownloadStep(1, 100);
  m_progress.NewDownloadStep(2, 0);
  m_progress.DataReceivedStep(50);
  m_progress.WindowClosedStep(2, 50, 100);  // only the book without files remains
  EXPECT_EQ(m_progress.TotalSizeToDownload(), 0);
  EXPECT_EQ(m_progress.ProgressValue(), 0);
}

// Restored settings can hold any 64-bit value: no overflow, exact truncating division, the totals
// stop at the ends of the range and the bar stays within 0..1000.
TEST_F(OverallProgressTest, ExtremeTotalsNeitherOverflowNorWrap) {
  constexpr qint64 kMax = std::numeric_limits<qint64>::max();
  constexpr qint64 kMin = std::numeric_limits<qint64>::min();
  struct Case {
    const char* Name;
    std::vector<std::pair<qint64, qint64>> Windows;  // downloaded, size
    qint64 Downloaded;
    qint64 Size;
    qint64 Value;
    qint64 Shown;
  } const cases[] = {
      {"largest both", {{kMax, kMax}}, kMax, kMax, 1000, 1000},
      {"half of the largest", {{kMax / 2, kMax}}, kMax / 2, kMax, 499, 499},
      {"just under the largest", {{kMax - 1, kMax}}, kMax - 1, kMax, 999, 999},
      {"beyond the old limit",
       {{10'000'000'000'000'000, 20'000'000'000'000'000}},
       10'000'000'000'000'000,
       20'000'000'000'000'000,
       500,
       500},
      {"largest over one byte", {{kMax, 1}}, kMax, 1, kMax, 1000},
      {"sums stop at the top", {{kMax, kMax}, {kMax, kMax}, {5, 5}}, kMax, kMax, 1000, 1000},
      {"smallest downloaded", {{kMin, 1}}, kMin, 1, kMin, 0},
      {"sums stop at the bottom", {{kMin, 10}, {-1, 0}}, kMin, 10, kMin, 0},
      {"smallest size", {{100, kMin}}, 100, kMin, 0, 0},
  };
  for (const Case& c : cases) {
    RecordingDisplay display;
    OverallProgress progress(&display);
    progress.RestoreBeginStep();
    for (const auto& [downloaded, size] : c.Windows) progress.RestoreWindowStep(downloaded, size);
    progress.RestoreEndStep();
    EXPECT_EQ(progress.TotalDownloaded(), c.Downloaded) << c.Name;
    EXPECT_EQ(progress.TotalSizeToDownload(), c.Size) << c.Name;
    EXPECT_EQ(progress.ProgressValue(), c.Value) << c.Name;
    ASSERT_FALSE(display.Calls.empty()) << c.Name;
    EXPECT_EQ(display.Calls.back(), (Shown{true, fstpsNormal, c.Shown, 1000})) << c.Name;
  }
  // The same through the live steps: adding to, receiving into and closing out of full totals.
  m_progress.NewDownloadStep(1, kMax);
  m_progress.NewDownloadStep(2, kMax);
  EXPECT_EQ(m_progress.TotalSizeToDownload(), kMax);
  m_progress.DataReceivedStep(kMax);
  m_progress.DataReceivedStep(kMax);
  EXPECT_EQ(m_progress.TotalDownloaded(), kMax);
  EXPECT_EQ(m_progress.ProgressValue(), 1000);
  // Both calls pass 2, so neither is taken as the last window and both subtract: kMax - kMax = 0,
  // then 0 - kMax = kMin + 1. A negative size again gives the value 0.
  m_progress.WindowClosedStep(2, kMax, kMax);
  m_progress.WindowClosedStep(2, kMax, kMax);
  EXPECT_EQ(m_progress.TotalDownloaded(), kMin + 1);
  EXPECT_EQ(m_progress.TotalSizeToDownload(), kMin + 1);
  EXPECT_EQ(m_progress.ProgressValue(), 0);
}

TEST_F(OverallProgressTest, DisplayIsToldOnlyOfChanges) {
  m_progress.NewDownloadStep(1, 10000);
  // The count of calls so far is the baseline: a step that leaves the value unchanged must not add
  // one.
  const size_t afterStart = m_display.Calls.size();
  m_progress.DataReceivedStep(5);  // 0.5 per mille: the value stays 0
  EXPECT_EQ(m_display.Calls.size(), afterStart);
  // Now 10 of 10000 bytes, exactly one thousandth, so one call follows.
  m_progress.DataReceivedStep(5);
  EXPECT_EQ(m_display.Calls.size(), afterStart + 1);
  EXPECT_EQ(m_display.Calls.back().Value, 1);
}

}  // namespace
