// The main window's download manager: starts book downloads, keeps the list of open download
// windows and their joint progress, and keeps the unfinished ones across sessions.
//
// Threads: user-interface thread only.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "catalogue/book_format.h"
#include "download/download_history.h"
#include "download/overall_progress.h"
#include "download/unfinished_downloads.h"
#include "player/chapter_list.h"
#include "search/search_results.h"

class DesktopNotifications;
class DownloadWindow;
struct BookPlan;

class DownloadManager : public QObject {
  Q_OBJECT
 public:
  // Shows the joint progress on the desktop's launcher entry.
  explicit DownloadManager(QWidget* mainWindow);
  // Shows it on the given display (not owned; null shows nothing), for tests.
  DownloadManager(QWidget* mainWindow, TaskbarProgressDisplay* display);
  // Destroys the download windows still open, without asking and without deleting files.
  ~DownloadManager() override;

  // Starts downloading the book of |row| in the given format: refuses a duplicate (bringing its
  // window to the front), creates the book folder (or reports that it cannot), opens the window
  // with the book's files in address order and starts it.
  void DownloadAudiobook(const TSearchResultData& row, BookFormat format);
  // Reopens the downloads left unfinished by the last session; errors propagate. A book whose
  // recorded folder cannot be trusted is refused: no window, one warning (not modal) naming the
  // refused books and why, and its record is kept in the file for the next start.
  void RestoreUnfinishedDownloads();
  // Stops every download, waits for the engines while events are handled, and records the
  // running and paused books in the INI file, followed by the kept records (refused by the
  // restore, or all of the file's records when the restore never ran, as after a start-up error).
  // Never throws; a failed write is ignored.
  void SaveUnfinishedDownloads();

  // The open download windows in order of creation (hidden ones too, when the books are shown in
  // the list of downloads alone).
  const QList<DownloadWindow*>& ActiveDownloadWindows() const { return m_windows; }
  // When the window's book was started in this session (for the order of the list).
  QDateTime StartedAt(const DownloadWindow* window) const { return m_startedAt.value(window); }
  // The finished books of this and earlier sessions (the file beside the INI file), with the
  // books running now as unfinished.
  DownloadHistory& History() { return m_history; }
  // Hands the book to the program's player when one listens to ListenRequested; false when none
  // does (the caller hands it to another player).
  bool PlayInProgram(const BookToPlay& book);
  // Shows the window of a running book (also when windows are not opened for each download).
  static void ShowWindow(DownloadWindow* window);
  // Brings the windows restored at start-up to the front, once the main window is up.
  void RaiseRestoredWindows();
  OverallProgress& Progress() { return m_progress; }

 Q_SIGNALS:
  // A book started, closed, finished, failed, paused or resumed, or the history changed: the
  // list of downloads and the marks of the result list may have changed.
  void DownloadsChanged();

 public:
  // The interval of the records' periodic write while books download.
  static constexpr int kRecordSaveInterval = kRecordSaveIntervalMs;
  // Changes that interval (tests).
  void SetRecordSaveInterval(int ms) { m_recordTimer.setInterval(ms); }

 Q_SIGNALS:
  // Play was chosen in a download window: the program's player should play the book. Windows
  // opened while nothing is connected here hand their books to another player instead.
  void ListenRequested(const BookToPlay& book);

 protected:
  // The main window's first activation brings the restored windows up in front of it.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Opens a listed, shown window for the book, connected to this manager; a restored book shows
  // its recorded progress at once.
  DownloadWindow* OpenWindow(const BookPlan& book, bool restored);
  void AddToTotalDownloaded(qint64 currentDataSize);
  void DownloadActivityChanged();
  // ConfirmClose, before the window goes: the window-closed step, then it leaves the list.
  void WindowClosing(DownloadWindow* window);
  // Whether |window| is still one of the open windows and not being closed by the user.
  bool IsListed(const DownloadWindow* window) const;
  // Writes the records of the unfinished books as they stand, without stopping anything.
  void WriteRecords();
  // Writes the running books' records and the kept ones after them.
  void SaveRecords(QList<UnfinishedBook> books);
  static QString RefusedRecordLine(const UnfinishedBook& record);
  void TellRefusedRecords(const QStringList& lines);
  // Cancel left files in a book folder that the download did not make: says which.
  void TellKeptFiles(const QString& folder, const QStringList& names);
  void UpdateRecordTimer();
  // A window whose book has just finished: into the history (once).
  void RecordFinished(DownloadWindow* window);
  void SyncUnfinished();

  QWidget* m_mainWindow;
  std::unique_ptr<TaskbarProgressDisplay> m_ownDisplay;
  // Announces finished and failed books on the desktop; none in tests.
  std::unique_ptr<DesktopNotifications> m_notifications;
  OverallProgress m_progress;
  QList<DownloadWindow*> m_windows;
  QTimer m_recordTimer;
  bool m_exiting = false;
  // Records of the file that no window carries, written back unchanged after the running books'
  // records; and whether the file's records have been read (by the restore or the first write).
  QList<UnfinishedBook> m_keptRecords;
  bool m_recordsRead = false;
  DownloadHistory m_history;
  QHash<const DownloadWindow*, QDateTime> m_startedAt;
  QSet<const DownloadWindow*> m_inHistory;     // finished books already in the history
  QList<QPointer<DownloadWindow>> m_restored;  // to come up in front of the main window
};
