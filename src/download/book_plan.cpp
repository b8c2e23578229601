// Planning and recording a book download.
#include "download/book_plan.h"

#include <QDir>
#include <QFileInfo>

#include "download/download_planning.h"
#include "download/playlist.h"
#include "download/unfinished_downloads.h"

QString UniqueBookFolder(const QString& destinationFolder, const QString& title, qint64 audiobookId,
                         const QList<FolderInUse>& inUse) {
  QString folder = BookFolderPath(destinationFolder, title);
  const auto usedByOtherBook = [&](const QString& path) {
    for (const FolderInUse& used : inUse) {
      if (used.AudiobookID != audiobookId && QDir::cleanPath(used.Folder) == QDir::cleanPath(path))
        return true;
    }
    return false;
  };
  if (!usedByOtherBook(folder)) return folder;
  const QString suffix = QStringLiteral(" (%1)").arg(audiobookId);
  QString cut = title;
  folder = BookFolderPath(destinationFolder, cut + suffix);
  while (!folder.endsWith(suffix + QLatin1Char('/')) && !cut.isEmpty()) {
    cut.chop(cut.size() > 1 && cut.back().isLowSurrogate() ? 2 : 1);
    folder = BookFolderPath(destinationFolder, cut + suffix);
  }
  return folder;
}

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

bool IsDirectlyInFolder(const QString& file, const QString& folder) {
  if (!QDir::isAbsolutePath(file) || !QDir::isAbsolutePath(folder)) return false;
  const QFileInfo info(QDir::cleanPath(file));
  return info.fileName() != QLatin1String("..") && info.fileName() != QLatin1String(".") &&
         !info.fileName().isEmpty() && info.path() == QDir::cleanPath(folder);
}

BookPlan PlanCatalogueBook(qint64 audiobookId, BookFormat format, const QString& title,
                           const QString& pageUrl, const QString& folder, qint64 overallSize,
                           QStringList fileUris) {
  BookPlan plan;
  plan.AudiobookID = audiobookId;
  plan.FormatID = FormatId(format);
  plan.AudiobookTitle = title;
  plan.AudiobookURL = pageUrl;
  plan.AudiobookFolder = folder;
  plan.OverallSize = overallSize;
  SortFileURIs(fileUris);
  for (const QString& uri : std::as_const(fileUris))
    plan.Files.append({uri, folder + DownloadItem::FileNameFromURL(uri), {}});
  return plan;
}

std::optional<BookPlan> PlanRecordedBook(const UnfinishedBook& record) {
  BookPlan plan;
  plan.AudiobookFolder = RestorableBookFolder(record.AudiobookFolder);
  if (plan.AudiobookFolder.isEmpty()) return std::nullopt;
  plan.AudiobookID = record.AudiobookID;
  plan.FormatID = record.FormatID;
  plan.AudiobookTitle = record.AudiobookTitle;
  plan.AudiobookURL = record.AudiobookURL;
  plan.OverallSize = record.OverallSize;
  plan.DownloadedBytes = record.DownloadedBytes;
  for (const UnfinishedFile& recorded : record.Files) {
    PlannedFile file;
    file.URL = recorded.FileURL;
    file.LocalFile = IsDirectlyInFolder(recorded.LocalFile, plan.AudiobookFolder)
                         ? QDir::cleanPath(recorded.LocalFile)
                         : plan.AudiobookFolder + DownloadItem::FileNameFromURL(recorded.FileURL);
    file.State.ResourceSize = recorded.FileSize < 0 ? 0 : recorded.FileSize;
    file.State.ETag = recorded.ETag;
    file.State.LastModified = recorded.LastModified;
    for (const UnfinishedSegment& segment : recorded.Items) {
      ResourceStateItem& added = file.State.Add();
      added.SetResourcePos(segment.Position);
      added.SetBytesToProceed(segment.Size);
      added.SetBytesProceed(segment.Downloaded);
    }
    plan.Files.append(file);
  }
  return plan;
}

void LoadBookIntoEngine(const BookPlan& plan, DownloadEngine& engine) {
  engine.SetLocalFolder(plan.AudiobookFolder);
  for (const PlannedFile& file : plan.Files) {
    DownloadItem* item = engine.Add();
    item->SetThreadCount(1);
    item->SetURL(file.URL);
    item->SetLocalFile(file.LocalFile);
    item->ResourceState() = file.State;
  }
}

UnfinishedBook RecordRunningBook(const BookPlan& book, const DownloadEngine& engine) {
  UnfinishedBook record;
  record.AudiobookID = book.AudiobookID;
  record.FormatID = book.FormatID;
  record.AudiobookTitle = book.AudiobookTitle;
  record.AudiobookURL = book.AudiobookURL;
  record.AudiobookFolder = book.AudiobookFolder;
  record.OverallSize = book.OverallSize;
  record.DownloadedBytes = book.DownloadedBytes;
  for (int i = 0; i < engine.Count(); ++i) {
    const DownloadItem* item = engine.Item(i);
    const ResourceState& state = item->ResourceState();
    UnfinishedFile file;
    file.FileURL = item->URL();
    file.LocalFile = item->LocalFile();
    file.FileSize = state.ResourceSize;
    file.ETag = state.ETag;
    file.LastModified = state.LastModified;
    for (int s = 0; s < state.Count(); ++s) {
      const ResourceStateItem& segment = state.Item(s);
      file.Items.append({segment.ResourcePos(), segment.BytesToProceed(), segment.BytesProceed()});
    }
    record.Files.append(file);
  }
  return record;
}

void ConfigureBookEngine(DownloadEngine& engine) {
  engine.SetTryCount(DownloadEngine::kDefaultTryCount);
  engine.SetTimeOut(DownloadEngine::kDefaultTimeOut);
  engine.SetInternetAgent(QString::fromLatin1(DownloadEngine::kDefaultInternetAgent));
}

QStringList BookLocalFiles(const DownloadEngine& engine) {
  QStringList files;
  for (int i = 0; i < engine.Count(); ++i) files.append(engine.Item(i)->LocalFile());
  return files;
}

double BookTransferRate(const DownloadEngine& engine) {
  double speed = 0;
  for (int i = 0; i < engine.Count(); ++i) {
    const DownloadItem* file = engine.Item(i);
    if (file->IsBusy()) speed += file->ResourceState().Speed;
  }
  return speed;
}

void WriteFinishedBookPlaylist(const QString& bookFolder, const DownloadEngine& engine) {
  QString error;
  if (!SavePlaylist(bookFolder, BookLocalFiles(engine), &error))
    throw EDownloadEngineError(error.toStdString());
}
