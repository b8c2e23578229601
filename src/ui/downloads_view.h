// The list of downloads in the main window: every book downloading, paused, failed or finished,
// of this session and earlier ones, newest first, with Pause/Resume, Retry, Cancel, Play, Open
// Folder, Remove from List and Show Window for the selected book (buttons, context menu, keys).
//
// Threads: user-interface thread only.
#pragma once

#include <QTimer>
#include <QWidget>

#include "download/download_list.h"
#include "player/position_store.h"

class DownloadManager;
class QPushButton;
class QTreeView;
class DownloadWindow;

class DownloadsView : public QWidget {
  Q_OBJECT
 public:
  // Shows the books of manager (not owned; it outlives the view).
  explicit DownloadsView(DownloadManager* manager, QWidget* parent = nullptr);

  // Reads the rows again from the running books and the history.
  void Refresh();
  // Reads the history file again (a command-line download may have added to it), then Refresh.
  void ReloadHistory();

  const DownloadListModel& Model() const { return *m_model; }
  // Selects the row of the book and format; false when it is not listed.
  bool Select(qint64 audiobookId, qint64 formatId);
  // The selected row, or null.
  const DownloadRow* Selected() const;

  // The actions on the selected row (public for tests).
  void PauseResumeSelected();
  void RetrySelected();
  void CancelSelected();
  void PlaySelected();
  void OpenFolderSelected();
  void RemoveSelected();
  void ShowWindowSelected();

  QTreeView* List = nullptr;
  QPushButton* PauseResumeButton = nullptr;
  QPushButton* RetryButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* PlayButton = nullptr;
  QPushButton* OpenFolderButton = nullptr;
  QPushButton* RemoveButton = nullptr;
  QPushButton* ShowWindowButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  DownloadWindow* WindowOf(const DownloadRow& row) const;
  DownloadRow RunningRow(DownloadWindow* window) const;
  void SyncButtons();
  void ShowMenu(const QPoint& viewportPos);
  void Activated();
  // How far each book was listened to, from the player's file of places (read again when it
  // changed).
  void FillListened(QList<DownloadRow>& rows);

  DownloadManager* m_manager;
  DownloadListModel* m_model;
  QTimer m_tick;  // refreshes the figures while the list is shown
  int m_ticks = 0;
  PositionStore m_places{PositionStore::DefaultPath()};
  QDateTime m_placesModified;  // of the file as last read; invalid before
  qint64 m_placesSize = -1;
};
