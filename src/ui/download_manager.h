// The main window's download manager: starts book downloads and keeps the unfinished ones
// across sessions. Lives on the user-interface thread.
#pragma once

#include <QObject>
#include <QWidget>

#include "search/search_results.h"

class DownloadManager : public QObject {
  Q_OBJECT
 public:
  explicit DownloadManager(QWidget* mainWindow);

  // Starts downloading the book of |row| in the given format (1, 2 or 3).
  void DownloadAudiobook(const TSearchResultData& row, qint64 formatId);
  // Reopens the downloads left unfinished by the last session; errors propagate.
  void RestoreUnfinishedDownloads();
  // Records the downloads still running; never throws.
  void SaveUnfinishedDownloads();
};
