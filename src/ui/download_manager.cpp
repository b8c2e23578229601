// The main window's download manager.
#include "ui/download_manager.h"

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPointer>
#include <utility>

#include "app/ini_file.h"
#include "app/preferences.h"
#include "catalogue/catalogue_database.h"
#include "desktop/desktop_notifications.h"
#include "desktop/launcher_entry.h"
#include "download/book_plan.h"
#include "download/download_planning.h"
#include "download/playlist.h"
#include "download/unfinished_downloads.h"
#include "refresh/archive_checksum.h"
#include "refresh/catalogue_refresh.h"
#include "ui/download_window.h"
#include "ui/message_box_texts.h"

namespace {

// Restores the normal cursor on every way out.
class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// A file that does not match the catalogue: the archive's current facts about it decide.
// The catalogue keeps the archive's newer facts; a catalogue that cannot be written (read-only,
// busy) keeps the old ones, and the next download asks the archive again.
void LearnChecksum(qint64 abookId, qint64 formatId, const QString& url,
                   const PublishedFile& published) {
  try {
    UpdateFileChecksum(abookId, formatId, url, published.Size, published.MD5);
  } catch (const ESQLiteException&) {
  }
}

}  // namespace

DownloadManager::DownloadManager(QWidget* mainWindow) : DownloadManager(mainWindow, nullptr) {
  m_ownDisplay = std::make_unique<LauncherEntryProgress>();
  m_notifications = std::make_unique<DesktopNotifications>();
  m_progress = OverallProgress(m_ownDisplay.get());
}

DownloadManager::DownloadManager(QWidget* mainWindow, TaskbarProgressDisplay* display)
    : QObject(mainWindow),
      m_mainWindow(mainWindow),
      m_progress(display),
      m_history(IniFilePath.isEmpty() ? QString() : DownloadHistory::PathBeside(IniFilePath)) {
  m_recordTimer.setInterval(kRecordSaveInterval);
  connect(&m_recordTimer, &QTimer::timeout, this, [this] { WriteRecords(); });
  m_history.Load();
  if (mainWindow != nullptr) mainWindow->installEventFilter(this);
}

bool DownloadManager::eventFilter(QObject* watched, QEvent* event) {
  // The window manager puts the main window, shown after the restore, above everything when it
  // activates it: the restored windows come up after that, so none stays hidden behind it.
  if (watched == m_mainWindow && event->type() == QEvent::WindowActivate && !m_restored.isEmpty())
    QTimer::singleShot(0, this, [this] { RaiseRestoredWindows(); });
  return QObject::eventFilter(watched, event);
}

DownloadManager::~DownloadManager() {
  m_exiting = true;
  const QList<DownloadWindow*> windows = m_windows;
  m_windows.clear();
  qDeleteAll(windows);
}

void DownloadManager::DownloadAudiobook(const TSearchResultData& row, BookFormat format) {
  QList<FolderInUse> inUse;
  for (DownloadWindow* window : std::as_const(m_windows)) {
    if (window->AudiobookID == row.AbookID && window->FormatID == FormatId(format)) {
      if (window->isVisible()) window->BringToFront();
      Q_EMIT DownloadsChanged();  // the list shows it
      return;
    }
    inUse.append({window->AudiobookID, window->AudiobookFolder});
  }
  const QString folder = UniqueBookFolder(DestinationFolderPath, row.Title, row.AbookID, inUse);
  if (!CreateBookFolder(DestinationFolderPath, folder)) {
    QMessageBox::critical(m_mainWindow, MessageBoxTexts::tr(MessageBoxTexts::kError),
                          CouldNotCreateDirectoryText(folder));
    return;
  }
  DownloadWindow* window = nullptr;
  {
    WaitCursor cursor;
    // Both queries run before a window exists, so that a failing one leaves nothing behind.
    const qint64 overallSize = GetBookFormatSize(row.AbookID, FormatId(format));
    const QStringList uris = GetBookFileURIs(row.AbookID, FormatId(format));
    QHash<QString, PublishedFile> published;
    for (const CatalogueFileCheck& file : GetBookFileChecks(row.AbookID, FormatId(format)))
      published.insert(file.URI, {file.Size, file.MD5});
    window = OpenWindow(PlanCatalogueBook(row.AbookID, format, row.Title, row.URL, folder,
                                          overallSize, uris, published),
                        /*restored=*/false);
  }
  m_progress.NewDownloadStep(int(m_windows.size()), window->OverallSize);
  window->StartDownload();
  DownloadActivityChanged();
}

void DownloadManager::RestoreUnfinishedDownloads() {
  m_recordsRead = true;
  if (!QFileInfo::exists(IniFilePath)) return;
  // Every record stays kept until its book runs again in a window, which then records it; so a
  // record that is refused, or not reached because the restore failed, is written back as it is.
  m_keptRecords = ReadUnfinishedDownloads(IniFile(IniFilePath));
  if (m_keptRecords.isEmpty()) return;
  m_progress.RestoreBeginStep();
  bool restored = false;
  QStringList refused;
  for (qsizetype next = 0; next < m_keptRecords.size();) {
    // A book whose folder cannot be trusted is not opened: downloading into it, or cancelling
    // it, could touch files that are not the book's.
    const std::optional<BookPlan> book = PlanRecordedBook(m_keptRecords[next]);
    if (!book) {
      refused.append(RefusedRecordLine(m_keptRecords[next]));
      ++next;
      continue;
    }
    DownloadWindow* window = OpenWindow(*book, /*restored=*/true);
    m_keptRecords.removeAt(next);
    m_progress.RestoreWindowStep(window->DownloadedBytes, window->OverallSize);
    window->StartDownload();
    restored = true;
  }
  if (restored) m_progress.RestoreEndStep();
  DownloadActivityChanged();
  if (!refused.isEmpty()) TellRefusedRecords(refused);
}

QString DownloadManager::RefusedRecordLine(const UnfinishedBook& record) {
  return MessageBoxTexts::tr(MessageBoxTexts::kRefusedRecordFolder)
      .arg(record.AudiobookTitle, record.AudiobookFolder);
}

void DownloadManager::TellRefusedRecords(const QStringList& lines) {
  constexpr qsizetype kListed = 10;
  QString text = MessageBoxTexts::tr(MessageBoxTexts::kRefusedRecords).arg(IniFilePath);
  for (qsizetype i = 0; i < lines.size() && i < kListed; ++i)
    text += QStringLiteral("\n") + lines[i];
  if (lines.size() > kListed)
    text += QStringLiteral("\n") +
            MessageBoxTexts::tr(MessageBoxTexts::kRefusedRecordsMore).arg(lines.size() - kListed);
  // Not modal: start-up goes on and the restored books download meanwhile.
  auto* box = new QMessageBox(QMessageBox::Warning, MessageBoxTexts::tr(MessageBoxTexts::kWarning),
                              text, QMessageBox::Ok, m_mainWindow);
  box->setObjectName(QStringLiteral("RefusedRecordsBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

void DownloadManager::TellKeptFiles(const QString& folder, const QStringList& names) {
  // Not modal: the cancelled window is closing, and the others go on.
  auto* box =
      new QMessageBox(QMessageBox::Information, MessageBoxTexts::tr(MessageBoxTexts::kInformation),
                      MessageBoxTexts::tr(MessageBoxTexts::kCancelKeptFiles)
                          .arg(folder, names.join(QLatin1Char('\n'))),
                      QMessageBox::Ok, m_mainWindow);
  box->setObjectName(QStringLiteral("CancelKeptFilesBox"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

DownloadWindow* DownloadManager::OpenWindow(const BookPlan& book, bool restored) {
  auto* window = new DownloadWindow;
  window->Load(book);
  window->SetNotifications(m_notifications.get());
  if (restored) window->ShowProgress();
  connect(window, &DownloadWindow::DataReceived, this, &DownloadManager::AddToTotalDownloaded);
  connect(window, &DownloadWindow::ActivityChanged, this, [this, window] {
    RecordFinished(window);
    DownloadActivityChanged();
  });
  connect(window, &DownloadWindow::Closing, this, &DownloadManager::WindowClosing);
  // Only with a player behind the manager: otherwise Play keeps handing the book over.
  if (isSignalConnected(QMetaMethod::fromSignal(&DownloadManager::ListenRequested)))
    connect(window, &DownloadWindow::ListenRequested, this, &DownloadManager::ListenRequested);
  window->engine.SetChecksumArbiter(ArchiveChecksumArbiter());
  connect(window, &DownloadWindow::ChecksumRenewed, this,
          [window](const QString& url, const PublishedFile& published) {
            LearnChecksum(window->AudiobookID, window->FormatID, url, published);
          });
  connect(window, &DownloadWindow::FilesKept, this, &DownloadManager::TellKeptFiles);
  connect(window, &DownloadWindow::Destroying, this, [this](DownloadWindow* gone) {
    m_windows.removeOne(gone);
    m_startedAt.remove(gone);
    m_inHistory.remove(gone);
    if (!m_exiting) Q_EMIT DownloadsChanged();
  });
  m_windows.append(window);
  m_startedAt.insert(window, QDateTime::currentDateTimeUtc());
  if (OpenWindowForEachDownload) {
    window->show();
    // At start the main window is shown after the restore: a restored book comes up in front of
    // it once the main window is up (RaiseRestoredWindows), and once the event loop runs.
    if (restored) {
      m_restored.append(window);
      QTimer::singleShot(0, window, [window] { window->BringToFront(); });
    }
  }
  return window;
}

void DownloadManager::ShowWindow(DownloadWindow* window) {
  if (window->isMinimized()) window->showNormal();
  window->show();
  window->BringToFront();
}

void DownloadManager::RaiseRestoredWindows() {
  const QList<QPointer<DownloadWindow>> restored = std::exchange(m_restored, {});
  for (const QPointer<DownloadWindow>& window : restored) {
    if (window && window->isVisible()) window->BringToFront();
  }
}

void DownloadManager::RecordFinished(DownloadWindow* window) {
  if (window->DownloadState != dsFinished || m_inHistory.contains(window)) return;
  m_inHistory.insert(window);
  FinishedBook book;
  book.AudiobookID = window->AudiobookID;
  book.FormatID = window->FormatID;
  book.AudiobookTitle = window->AudiobookTitle;
  book.AudiobookURL = window->AudiobookURL;
  book.AudiobookFolder = window->AudiobookFolder;
  book.Files = BareFileNames(window->LocalFiles());
  book.Size = window->DownloadedBytes;
  book.FinishedAt = QDateTime::currentDateTimeUtc();
  m_history.Add(book);  // a history that cannot be written is only this session's
}

void DownloadManager::SyncUnfinished() {
  QList<QPair<qint64, qint64>> unfinished;
  for (const DownloadWindow* window : std::as_const(m_windows)) {
    if (window->DownloadState != dsFinished && !window->IsClosing())
      unfinished.append({window->AudiobookID, window->FormatID});
  }
  m_history.SetUnfinished(unfinished);
}

void DownloadManager::SaveUnfinishedDownloads() {
  m_exiting = true;
  m_recordTimer.stop();
  // Windows may close themselves while events are handled during the waits.
  QList<QPointer<DownloadWindow>> windows;
  for (DownloadWindow* window : std::as_const(m_windows)) windows.append(window);
  for (const QPointer<DownloadWindow>& window : std::as_const(windows)) {
    if (window) window->StopForExit();
  }
  QList<UnfinishedBook> books;
  for (const QPointer<DownloadWindow>& window : std::as_const(windows)) {
    // A window the user cancelled during the waits has deleted its files (or is about to);
    // recording it would download the book again at the next start.
    if (window && IsListed(window) && window->KeepsRecord()) books.append(window->Record());
  }
  SaveRecords(books);
}

void DownloadManager::SaveRecords(QList<UnfinishedBook> books) {
  if (!m_recordsRead) {
    // The restore did not run (start-up stopped before it): the records in the file are kept
    // for the next start rather than overwritten.
    m_recordsRead = true;
    if (QFileInfo::exists(IniFilePath))
      m_keptRecords = ReadUnfinishedDownloads(IniFile(IniFilePath));
  }
  // A kept record gives way, for good, to a window of the same book and format.
  m_keptRecords.removeIf([this](const UnfinishedBook& kept) {
    for (const DownloadWindow* window : std::as_const(m_windows)) {
      if (window->AudiobookID == kept.AudiobookID && window->FormatID == kept.FormatID) return true;
    }
    return false;
  });
  books += m_keptRecords;
  SaveUnfinishedDownloadsFile(IniFilePath, books);
}

bool DownloadManager::IsListed(const DownloadWindow* window) const {
  return m_windows.contains(window) && !window->IsClosing();
}

void DownloadManager::WriteRecords() {
  if (m_exiting) return;
  QList<UnfinishedBook> books;
  for (DownloadWindow* window : std::as_const(m_windows)) {
    if (IsListed(window) && window->KeepsRecord()) books.append(window->Record());
  }
  SaveRecords(books);
}

void DownloadManager::UpdateRecordTimer() {
  bool downloading = false;
  for (DownloadWindow* window : std::as_const(m_windows))
    downloading = downloading || window->engine.IsBusy();
  if (downloading && !m_exiting) {
    if (!m_recordTimer.isActive()) m_recordTimer.start();
  } else {
    m_recordTimer.stop();
  }
}

void DownloadManager::AddToTotalDownloaded(qint64 currentDataSize) {
  m_progress.DataReceivedStep(currentDataSize);
}

void DownloadManager::DownloadActivityChanged() {
  if (m_exiting) return;
  WriteRecords();
  UpdateRecordTimer();
  SyncUnfinished();
  Q_EMIT DownloadsChanged();
}

void DownloadManager::WindowClosing(DownloadWindow* window) {
  m_progress.WindowClosedStep(int(m_windows.size()), window->DownloadedBytes, window->OverallSize);
  m_windows.removeOne(window);
  DownloadActivityChanged();
}

bool DownloadManager::PlayInProgram(const BookToPlay& book) {
  if (!isSignalConnected(QMetaMethod::fromSignal(&DownloadManager::ListenRequested))) return false;
  Q_EMIT ListenRequested(book);
  return true;
}
