// The main window's download manager.
#include "ui/download_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

#include "app/ini_file.h"
#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "download/download_planning.h"
#include "download/launcher_entry.h"
#include "download/unfinished_downloads.h"
#include "ui/download_progress_window.h"

namespace {

// Restores the normal cursor on every way out.
class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// A recorded local file is used only when it lies directly in the book folder; anything else
// (a hand-edited or damaged record) keeps the name derived from the address, so that neither
// the download nor a later cancel can touch a file outside the folder.
bool IsInsideFolder(const QString& file, const QString& folder) {
  if (!QDir::isAbsolutePath(file) || !QDir::isAbsolutePath(folder)) return false;
  const QFileInfo info(QDir::cleanPath(file));
  return info.fileName() != QLatin1String("..") && info.fileName() != QLatin1String(".") &&
         !info.fileName().isEmpty() && info.path() == QDir::cleanPath(folder);
}

// The book folder of a record, as the download window keeps it (ending in '/'), or an empty
// text when the record's folder cannot be one this program made: it must be absolute and clean
// (no "." or ".." segments, no doubled separators), and its last segment a name a book title
// can give. The root and the home folder themselves are refused, so that a damaged or
// hand-edited record can neither put a book in the current folder ("<dummy>") nor let a
// download or a cancel overwrite or delete the user's own files.
QString RestorableBookFolder(const QString& folder) {
  if (!QDir::isAbsolutePath(folder)) return {};
  QString bare = folder;
  if (bare.endsWith(QLatin1Char('/'))) bare.chop(1);
  if (bare.isEmpty() || QDir::cleanPath(bare) != bare) return {};
  const QString name = QFileInfo(bare).fileName();
  bool mended = false;
  if (name.isEmpty() || BookFolderName(name, &mended) != name || mended) return {};
  if (bare == QDir::cleanPath(QDir::homePath())) return {};
  return bare + QLatin1Char('/');
}

}  // namespace

DownloadManager::DownloadManager(QWidget* mainWindow) : DownloadManager(mainWindow, nullptr) {
  m_ownDisplay = std::make_unique<LauncherEntryProgress>();
  m_progress = OverallProgress(m_ownDisplay.get());
}

DownloadManager::DownloadManager(QWidget* mainWindow, TaskbarProgressDisplay* display)
    : QObject(mainWindow), m_mainWindow(mainWindow), m_progress(display) {
  m_recordTimer.setInterval(kRecordSaveInterval);
  connect(&m_recordTimer, &QTimer::timeout, this, [this] { WriteRecords(); });
}

DownloadManager::~DownloadManager() {
  m_exiting = true;
  const QList<TfmDownloadProgress*> windows = m_windows;
  m_windows.clear();
  qDeleteAll(windows);
}

void DownloadManager::DownloadAudiobook(const TSearchResultData& row, qint64 formatId) {
  for (TfmDownloadProgress* window : std::as_const(m_windows)) {
    if (window->AudiobookID == row.AbookID && window->FormatID == formatId) {
      window->raise();
      window->activateWindow();
      return;
    }
  }
  QString folder = BookFolderPath(DestinationFolderPath, row.Title);
  // The formats of one book share its folder by design, but two books of the same title would
  // write into one folder at once (and cancelling one would delete the other's files): while
  // another book uses the folder, this one gets "<title> (<AbookID>)" instead.
  const auto usedByOtherBook = [this, &row](const QString& path) {
    for (const TfmDownloadProgress* window : std::as_const(m_windows)) {
      if (window->AudiobookID != row.AbookID &&
          QDir::cleanPath(window->AudiobookFolder) == QDir::cleanPath(path))
        return true;
    }
    return false;
  };
  if (usedByOtherBook(folder)) {
    // The title gives way when the name is too long for the suffix to survive the length cut.
    const QString suffix = QStringLiteral(" (%1)").arg(row.AbookID);
    QString title = row.Title;
    folder = BookFolderPath(DestinationFolderPath, title + suffix);
    while (!folder.endsWith(suffix + QLatin1Char('/')) && !title.isEmpty()) {
      title.chop(title.size() > 1 && title.back().isLowSurrogate() ? 2 : 1);
      folder = BookFolderPath(DestinationFolderPath, title + suffix);
    }
  }
  if (!CreateBookFolder(DestinationFolderPath, folder)) {
    QMessageBox::critical(m_mainWindow, QStringLiteral("Error"),
                          CouldNotCreateDirectoryText(folder));
    return;
  }
  TfmDownloadProgress* window = nullptr;
  {
    WaitCursor cursor;
    // Owned here until it is listed, so that a failing catalogue query leaves nothing behind.
    auto created = std::make_unique<TfmDownloadProgress>(this);
    created->AudiobookID = row.AbookID;
    created->FormatID = formatId;
    created->AudiobookTitle = row.Title;
    created->AudiobookURL = row.URL;
    created->OverallSize = GetBookFormatSize(row.AbookID, formatId);
    QStringList uris = GetBookFileURIs(row.AbookID, formatId);
    SortFileURIs(uris);
    created->AudiobookFolder = folder;
    created->SetCaption(DownloadCaption(0, row.Title));
    created->laAudiobookName->setText(row.Title);
    created->clmdlMain.SetLocalFolder(folder);
    for (const QString& uri : std::as_const(uris)) {
      DownloadItem* item = created->clmdlMain.Add();
      item->SetThreadCount(1);
      item->SetURL(uri);
    }
    window = created.release();
    m_windows.append(window);
    window->show();
  }
  m_progress.NewDownloadStep(int(m_windows.size()), window->OverallSize);
  window->StartDownload();
  DownloadActivityChanged();
}

void DownloadManager::RestoreUnfinishedDownloads() {
  if (!QFileInfo::exists(IniFilePath)) return;
  const QList<UnfinishedBook> books = ReadUnfinishedDownloads(IniFile(IniFilePath));
  if (books.isEmpty()) return;
  m_progress.RestoreBeginStep();
  bool restored = false;
  for (const UnfinishedBook& book : books) {
    // A book whose folder cannot be trusted is dropped, and so leaves the next records.
    TfmDownloadProgress* window = RestoreBook(book);
    if (window == nullptr) continue;
    m_progress.RestoreWindowStep(window->DownloadedBytes, window->OverallSize);
    window->StartDownload();
    restored = true;
  }
  if (restored) m_progress.RestoreEndStep();
  DownloadActivityChanged();
}

TfmDownloadProgress* DownloadManager::RestoreBook(const UnfinishedBook& source) {
  UnfinishedBook book = source;
  book.AudiobookFolder = RestorableBookFolder(source.AudiobookFolder);
  if (book.AudiobookFolder.isEmpty()) return nullptr;
  auto* window = new TfmDownloadProgress(this);
  window->AudiobookID = book.AudiobookID;
  window->FormatID = book.FormatID;
  window->AudiobookTitle = book.AudiobookTitle;
  window->AudiobookURL = book.AudiobookURL;
  window->AudiobookFolder = book.AudiobookFolder;
  window->OverallSize = book.OverallSize;
  window->DownloadedBytes = book.DownloadedBytes;
  window->ShowProgress();
  window->laAudiobookName->setText(book.AudiobookTitle);
  window->clmdlMain.SetLocalFolder(book.AudiobookFolder);
  for (const UnfinishedFile& file : book.Files) {
    DownloadItem* item = window->clmdlMain.Add();
    item->SetThreadCount(1);
    item->SetURL(file.FileURL);
    if (IsInsideFolder(file.LocalFile, book.AudiobookFolder))
      item->SetLocalFile(QDir::cleanPath(file.LocalFile));
    ResourceState& state = item->ResourceState();
    state.ResourceSize = file.FileSize < 0 ? 0 : file.FileSize;
    state.ETag = file.ETag;
    state.LastModified = file.LastModified;
    for (const UnfinishedSegment& segment : file.Items) {
      ResourceStateItem& added = state.Add();
      added.SetResourcePos(segment.Position);
      added.SetBytesToProceed(segment.Size);
      added.SetBytesProceed(segment.Downloaded);
    }
  }
  m_windows.append(window);
  window->show();
  return window;
}

void DownloadManager::SaveUnfinishedDownloads() {
  m_exiting = true;
  m_recordTimer.stop();
  // Windows may close themselves while events are handled during the waits.
  QList<QPointer<TfmDownloadProgress>> windows;
  for (TfmDownloadProgress* window : std::as_const(m_windows)) windows.append(window);
  QList<bool> unfinished;
  for (const QPointer<TfmDownloadProgress>& window : std::as_const(windows)) {
    // Started but not yet reported: the book is unfinished whatever the wait brings.
    const bool pending = window && IsListed(window) && window->IsUnfinished();
    if (window) window->StopAndWait();
    unfinished.append(window && (pending || window->IsUnfinished()) &&
                      window->DownloadState != dsFinished && window->DownloadState != dsError);
  }
  QList<UnfinishedBook> books;
  for (int i = 0; i < windows.size(); ++i) {
    // A window the user cancelled during the waits has deleted its files (or is about to);
    // recording it would download the book again at the next start.
    const TfmDownloadProgress* window = windows[i];
    if (window && unfinished[i] && IsListed(window)) books.append(window->Record());
  }
  SaveUnfinishedDownloadsFile(IniFilePath, books);
}

bool DownloadManager::IsListed(const TfmDownloadProgress* window) const {
  return m_windows.contains(window) && !window->IsClosing();
}

void DownloadManager::WriteRecords() {
  if (m_exiting) return;
  QList<UnfinishedBook> books;
  for (TfmDownloadProgress* window : std::as_const(m_windows)) {
    if (IsListed(window) && window->IsUnfinished()) books.append(window->Record());
  }
  SaveUnfinishedDownloadsFile(IniFilePath, books);
}

void DownloadManager::UpdateRecordTimer() {
  bool downloading = false;
  for (TfmDownloadProgress* window : std::as_const(m_windows))
    downloading = downloading || window->clmdlMain.IsBusy();
  if (downloading && !m_exiting) {
    if (!m_recordTimer.isActive()) m_recordTimer.start();
  } else {
    m_recordTimer.stop();
  }
}

void DownloadManager::DataReceived(qint64 currentDataSize) {
  m_progress.DataReceivedStep(currentDataSize);
}

void DownloadManager::DownloadActivityChanged() {
  if (m_exiting) return;
  WriteRecords();
  UpdateRecordTimer();
}

void DownloadManager::WindowClosing(TfmDownloadProgress* window) {
  m_progress.WindowClosedStep(int(m_windows.size()), window->DownloadedBytes, window->OverallSize);
  m_windows.removeOne(window);
  DownloadActivityChanged();
}

void DownloadManager::WindowDestroyed(TfmDownloadProgress* window) { m_windows.removeOne(window); }
