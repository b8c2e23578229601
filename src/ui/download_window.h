// The window of one book being downloaded: holds the book's download record, owns its engine,
// turns the engine's events into the download state and shows progress, transfer rate and
// status, with Pause/Resume, Cancel/Close, Play, Open Folder and a link to the book's page.
//
// Threads: user-interface thread only; the engine delivers its events here.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>

#include "download/book_bytes.h"
#include "download/book_plan.h"
#include "download/download_planning.h"
#include "download/download_state.h"
#include "download/time_left.h"
#include "engine/download_engine.h"
#include "player/chapter_list.h"

class DesktopNotifications;
class QAction;
struct UnfinishedBook;

class DownloadWindow : public QWidget {
  Q_OBJECT

 public:
  // A top-level window of its own (no parent window), so each book has its own taskbar button.
  // Whoever opens it listens to its signals and destroys the windows still open when it goes.
  DownloadWindow();
  ~DownloadWindow() override;

  // Takes the book: its facts, its title in the window and its files into the engine (which must
  // be empty). The caption shows 0% until ShowProgress.
  void Load(const BookPlan& book);
  // The book's facts as they stand (without its files, which the engine holds).
  BookPlan Book() const;

  // The download record.
  qint64 AudiobookID = 0;
  qint64 FormatID = 0;
  QString AudiobookTitle;
  QString AudiobookURL;
  QString AudiobookFolder;  // ends in '/'
  qint64 OverallSize = 0;
  qint64 DownloadedBytes = 0;
  qint32 FinishedCnt = 0;
  TDownloadState DownloadState = dsUnknown;

  DownloadEngine engine;

  // Progress bar, percent, "Downloaded: ..." and the caption from DownloadedBytes/OverallSize.
  void ShowProgress();
  // Starts every file asynchronously (nothing when the book has no files); throws the engine's
  // "Operation is in progress" when a file is still busy.
  void StartDownload();
  // Stops every file and handles events until the engine is idle. Re-entrant handlers run
  // meanwhile (the state may move to dsPaused or dsFinished).
  void StopAndWait();
  // StopAndWait at exit: a book that keeps a record when the exit begins keeps it, whatever the
  // wait brings (other than finishing, failing or closing).
  void StopForExit();
  // Whether the records of unfinished books keep this book (KeepsRecord).
  bool KeepsRecord() const;
  // Whether the user has closed (cancelled) the window: it is going, its files with it.
  bool IsClosing() const { return m_closing; }
  // The record as the unfinished-downloads file keeps it.
  UnfinishedBook Record() const;
  // The local files of the engine's list, in list order.
  QStringList LocalFiles() const;
  // Sets the window caption (only on a change: each set goes to the window manager).
  void SetCaption(const QString& caption);
  // Raises the window and makes it active; a minimised window stays minimised.
  void BringToFront();
  // Where finished and failed books are announced on the desktop (not owned; null: nowhere).
  void SetNotifications(DesktopNotifications* notifications) { m_notifications = notifications; }
  // The status line as shown (for the list of downloads).
  QString StatusText() const;
  // The book's transfer rate as shown (0 while not downloading or not known yet) and its time
  // left while known.
  double CurrentRate() const;
  std::optional<qint64> SecondsLeft() const;
  // The pause flag (the Tag of pauseResumeButton): 0 running, 1 paused by the user.
  int PauseFlag() const { return m_pauseFlag; }

  // Controls (public for the tests that drive the window).
  QLabel* bookIcon = nullptr;
  QLabel* downloadingLabel = nullptr;
  QLabel* titleLabel = nullptr;
  QLabel* formatLabel = nullptr;  // the book's format, so that two formats of a book tell apart
  QProgressBar* progressBar = nullptr;
  QLabel* downloadedLabel = nullptr;
  QLabel* transferRateLabel = nullptr;
  QLabel* timeLeftLabel = nullptr;  // beside the rate; empty while the time left is not known
  QLabel* statusIcon = nullptr;
  QLabel* statusLabel = nullptr;
  QPushButton* pauseResumeButton = nullptr;
  QPushButton* cancelCloseButton = nullptr;
  QPushButton* playButton = nullptr;
  QPushButton* openFolderButton = nullptr;
  // On playButton's context menu: the hand-off to a player outside the program.
  QAction* openInAnotherPlayerAction = nullptr;

  // Play: the program's own player when someone listens to ListenRequested, else the hand-off.
  void onPlayClicked();

 Q_SIGNALS:
  // The book's bytes on disk changed by this much (negative when a file starts over).
  void DataReceived(qint64 currentDataSize);
  // The book started, paused, resumed, finished or failed: its record may have changed.
  void ActivityChanged();
  // The user closed the window (ConfirmClose, before it goes), files already dealt with.
  void Closing(DownloadWindow* window);
  // The window is being destroyed.
  void Destroying(DownloadWindow* window);
  // A file matched what the Internet Archive publishes now instead of what the book expected:
  // the catalogue may learn it.
  void ChecksumRenewed(const QString& url, const PublishedFile& published);
  // Play was chosen for the finished book: the program's player should play it.
  void ListenRequested(const BookToPlay& book);
  // Cancel deleted the download's own files and left these others (bare names) in the folder.
  void FilesKept(const QString& folder, const QStringList& names);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void onEngineStatusChanged(DownloadItem* item, TclProcessStatus status);
  void onEngineError(DownloadItem* item, const QString& error, int errorCode);
  void onEngineDataReceived(DownloadItem* item, int currentDataSize);
  // Counts the change of the file's bytes in DownloadedBytes and tells the manager.
  void CountBytes(const DownloadItem& item);
  void onPauseResumeClicked();
  void onCancelCloseClicked();
  void onOpenFolderClicked();
  void onOpenInAnotherPlayerTriggered();
  void onTitleClicked();
  void SetAudiobookNameColour(const QColor& colour);
  // ConfirmClose: false keeps the window open.
  bool ConfirmClose();
  void DeleteUnfinishedFiles();
  // The playlist the finished book wrote (Playlist.m3u unless that name was taken).
  QString PlaylistFile() const;
  void ShowStatus(int icon, const QString& text);
  // A file waiting between tries: the status says why, when the next try comes and which it is;
  // once no file waits, "Downloading…" again.
  void ShowRetryWait();
  // The window grows to show every line of its wrapped texts.
  void FitHeight();
  static void SetText(QLabel* label, const QString& text);
  // How the engine's files were checked when they completed.
  BookCheck CheckOfFiles() const;
  // The error state; reason (may be empty) names the file and what went wrong, in the status
  // and the desktop notification.
  void EnterErrorState(const QString& reason);
  // The desktop notification of a finished or failed book, with its actions.
  void NotifyDesktop(bool finished, const QString& reason);
  // Time left: sampled with every chunk, shown beside the rate while downloading.
  void ShowTimeLeft();
  void StartTimeLeft();
  void StopTimeLeft();

  int m_pauseFlag = 0;
  bool m_startedWithoutEvent = false;  // Start issued, no status event since
  bool m_keptAtExit = false;           // kept a record when StopForExit began
  BookBytes m_bytes;
  QSet<QString> m_recordedMarks;  // the files whose marks the records have been asked to keep
  bool m_closing = false;         // ConfirmClose is waiting for the engine
  QString m_playlistPath;         // the finished book's playlist
  bool m_titlePressed = false;    // the left button went down on the title
  std::array<QPixmap, 4> m_statusIcons;
  QString m_caption;
  DesktopNotifications* m_notifications = nullptr;
  TimeLeftEstimator m_timeLeft;
  QElapsedTimer m_clock;
  QTimer m_timeLeftTick;  // refreshes the time left when no chunk comes (a stall)
};
