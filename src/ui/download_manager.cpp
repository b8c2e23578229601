// The main window's download manager.
#include "ui/download_manager.h"

DownloadManager::DownloadManager(QWidget* mainWindow) : QObject(mainWindow) {}

void DownloadManager::DownloadAudiobook(const TSearchResultData& row, qint64 formatId) {
  Q_UNUSED(row);
  Q_UNUSED(formatId);
}

void DownloadManager::RestoreUnfinishedDownloads() {}

void DownloadManager::SaveUnfinishedDownloads() {}
