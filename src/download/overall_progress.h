// The joint progress of all open download windows: two running totals, the four moments of the
// download life cycle that change them, and the value out of 1000 handed to a display (the
// launcher entry's progress bar on Linux desktops).
//
// Threads: everything here is called on the user-interface thread only; nothing is locked.
#pragma once

#include <QtGlobal>

enum TaskbarProgressState {
  fstpsNoProgress,
  fstpsIndeterminate,
  fstpsNormal,
  fstpsError,
  fstpsPaused
};

// Where the joint progress is shown.
class TaskbarProgressDisplay {
 public:
  virtual ~TaskbarProgressDisplay() = default;
  // Called whenever Active, the state or the value changes (value 0..ProgressValueMax, may be
  // clamped for display). While not active, changes of the state and the value are not passed on;
  // becoming active passes the current ones.
  virtual void ShowProgress(bool active, TaskbarProgressState state, qint64 value,
                            qint64 maximum) = 0;
};

class OverallProgress {
 public:
  // The display is not owned and must outlive this object; null shows nothing.
  explicit OverallProgress(TaskbarProgressDisplay* display = nullptr);

  qint64 TotalDownloaded() const { return m_totalDownloaded; }
  qint64 TotalSizeToDownload() const { return m_totalSizeToDownload; }
  // The value computed last; it can exceed ProgressValueMax when data was fetched again.
  qint64 ProgressValue() const { return m_progressValue; }
  TaskbarProgressState ProgressState() const { return m_progressState; }
  bool Active() const { return m_active; }

  static constexpr qint64 ProgressValueMax = 1000;

  // ProgressValue = TotalDownloaded * 1000 / TotalSizeToDownload (truncating); 0 while the size
  // to download is 0 or negative.
  void UpdateTaskbarProgress();

  // After the new window was appended to the open windows (openWindowCount includes it).
  void NewDownloadStep(int openWindowCount, qint64 overallSize);
  // For each chunk received by any window.
  void DataReceivedStep(qint64 currentDataSize);
  // While the closing window is still counted in openWindowCount.
  void WindowClosedStep(int openWindowCount, qint64 downloadedBytes, qint64 overallSize);
  // Restoring unfinished downloads: begin before the first book, one window step per restored
  // window, end after the last (the caller calls begin/end only when at least one book is
  // restored).
  void RestoreBeginStep();
  void RestoreWindowStep(qint64 downloadedBytes, qint64 overallSize);
  void RestoreEndStep();

 private:
  void SetProgressValue(qint64 value);
  void SetProgressState(TaskbarProgressState state);
  void SetActive(bool active);
  void Show();

  TaskbarProgressDisplay* m_display;
  qint64 m_totalDownloaded = 0;
  qint64 m_totalSizeToDownload = 0;
  qint64 m_progressValue = 0;
  TaskbarProgressState m_progressState = fstpsNoProgress;
  bool m_active = false;
};
