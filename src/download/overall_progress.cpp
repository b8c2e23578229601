// The joint progress of all open download windows.
#include "download/overall_progress.h"

#include <limits>

namespace {

__extension__ typedef __int128 Wide;

// The totals come partly from restored settings files, so any value can arrive: sums stop at the
// ends of the range instead of wrapping.
qint64 Saturate(Wide value) {
  constexpr qint64 lo = std::numeric_limits<qint64>::min();
  constexpr qint64 hi = std::numeric_limits<qint64>::max();
  return value < lo ? lo : value > hi ? hi : static_cast<qint64>(value);
}

void Add(qint64& total, qint64 amount) { total = Saturate(Wide(total) + amount); }
void Subtract(qint64& total, qint64 amount) { total = Saturate(Wide(total) - amount); }

}  // namespace

OverallProgress::OverallProgress(TaskbarProgressDisplay* display) : m_display(display) {}

void OverallProgress::UpdateTaskbarProgress() {
  // Windows of books without files can leave a size of 0 or less: show no progress rather than
  // divide by it. The product is formed in 128 bits, as totals may be as large as 2^63 - 1.
  SetProgressValue(m_totalSizeToDownload > 0 ? Saturate(Wide(m_totalDownloaded) * ProgressValueMax /
                                                        m_totalSizeToDownload)
                                             : 0);
}

void OverallProgress::NewDownloadStep(int openWindowCount, qint64 overallSize) {
  if (openWindowCount == 1) {
    m_totalDownloaded = 0;
    m_totalSizeToDownload = overallSize;
    SetProgressValue(0);
    SetProgressState(fstpsNormal);
    SetActive(true);
  } else {
    Add(m_totalSizeToDownload, overallSize);
    UpdateTaskbarProgress();
  }
}

void OverallProgress::DataReceivedStep(qint64 currentDataSize) {
  Add(m_totalDownloaded, currentDataSize);
  UpdateTaskbarProgress();
}

void OverallProgress::WindowClosedStep(int openWindowCount, qint64 downloadedBytes,
                                       qint64 overallSize) {
  if (openWindowCount == 1) {
    SetProgressState(fstpsNoProgress);
    SetActive(false);
  } else {
    Subtract(m_totalDownloaded, downloadedBytes);
    Subtract(m_totalSizeToDownload, overallSize);
    UpdateTaskbarProgress();
  }
}

void OverallProgress::RestoreBeginStep() {
  m_totalDownloaded = 0;
  m_totalSizeToDownload = 0;
}

void OverallProgress::RestoreWindowStep(qint64 downloadedBytes, qint64 overallSize) {
  Add(m_totalDownloaded, downloadedBytes);
  Add(m_totalSizeToDownload, overallSize);
}

void OverallProgress::RestoreEndStep() {
  UpdateTaskbarProgress();
  SetProgressState(fstpsNormal);
  SetActive(true);
}

// Like a taskbar button, the display follows value and state only while the progress is active;
// becoming active shows the current ones.
void OverallProgress::SetProgressValue(qint64 value) {
  if (value == m_progressValue) return;
  m_progressValue = value;
  if (m_active) Show();
}

void OverallProgress::SetProgressState(TaskbarProgressState state) {
  if (state == m_progressState) return;
  m_progressState = state;
  if (m_active) Show();
}

void OverallProgress::SetActive(bool active) {
  if (active == m_active) return;
  m_active = active;
  Show();
}

void OverallProgress::Show() {
  if (m_display == nullptr) return;
  // Data fetched again after a retry counts again, so the value can pass the maximum: show a full
  // bar then.
  m_display->ShowProgress(m_active, m_progressState,
                          qBound<qint64>(0, m_progressValue, ProgressValueMax), ProgressValueMax);
}
