// Planning and recording a book download.
#include "download/book_plan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cstring>

#include "download/download_planning.h"
#include "download/playlist.h"
#include "download/unfinished_downloads.h"
#include "engine/download_file_writer.h"
#include "engine/part_file.h"

// Turns a book into a BookPlan, from catalogue data or from a saved record, copies the plan into
// an engine, and reads the engine back into a record. Both planners derive names with BookFileName
// and finish with MakeLocalNamesUnique, so names are settled before LoadBookIntoEngine hands them
// to the items. Segments, validators and the file mark travel inside ResourceState in both
// directions, which is how a restored book knows what it already has. Cancel relies on that mark,
// not on names alone, to choose what to delete. No state is kept here between calls.
QString UniqueBookFolder(const QString& destinationFolder, const QString& title, qint64 audiobookId,
                         const QList<FolderInUse>& inUse) {
  // An entry with the same id does not block the folder, so a second format of the book gets the
  // same one. Both paths are cleaned first, so a trailing '/' makes no difference.
  const auto usedByOtherBook = [&](const QString& path) {
    for (const FolderInUse& used : inUse) {
      if (used.AudiobookID != audiobookId && QDir::cleanPath(used.Folder) == QDir::cleanPath(path))
        return true;
    }
    return false;
  };
  QString folder = BookFolderPath(destinationFolder, title);
  // The suffixed folder may be in use too (a book titled "<title> (<id>)"): count on until free.
  for (int round = 1; usedByOtherBook(folder); ++round) {
    const QString suffix = round == 1 ? QStringLiteral(" (%1)").arg(audiobookId)
                                      : QStringLiteral(" (%1-%2)").arg(audiobookId).arg(round);
    QString cut = title;
    folder = BookFolderPath(destinationFolder, cut + suffix);
    // The length cut could take the suffix off a long name and give the same used folder in every
    // round, so the title loses characters until the suffix survives. An empty title ends the loop
    // whatever the result.
    while (!folder.endsWith(suffix + QLatin1Char('/')) && !cut.isEmpty()) {
      cut.chop(cut.size() > 1 && cut.back().isLowSurrogate() ? 2 : 1);
      folder = BookFolderPath(destinationFolder, cut + suffix);
    }
  }
  return folder;
}

namespace {

// The longest name a file system takes (NAME_MAX), in bytes of UTF-8.
constexpr qsizetype kMaxNameBytes = 255;

// The name cut so that its UTF-8 fits in maxBytes, its extension (up to 16 characters) kept and
// no character split.
QString FitName(const QString& name, qsizetype maxBytes) {
  if (name.toUtf8().size() <= maxBytes) return name;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // The 16 characters include the dot, and a dot in first place starts no extension: "a.mp3" keeps
  // ".mp3", while ".mp3" is all stem. A longer tail is cut like ordinary text.
  const QString extension = dot > 0 && name.size() - dot <= 16 ? name.mid(dot) : QString();
  QString stem = name.left(name.size() - extension.size());
  const qsizetype room = maxBytes - extension.toUtf8().size();
  // Measured in UTF-8 but cut in UTF-16 units, so the size is taken again after each cut: dropping
  // "é" frees two bytes, dropping "e" one.
  while (!stem.isEmpty() && stem.toUtf8().size() > room)
    stem.chop(stem.size() > 1 && stem.back().isLowSurrogate() ? 2 : 1);
  return stem + extension;
}

}  // namespace

QString BookFileName(const QString& url) {
  QString name = DownloadItem::FileNameFromURL(url);
  for (QChar& c : name) {
    // The name is already percent-decoded here, so "a%0Ab.mp3" arrives with a real line feed and
    // leaves as "a_b.mp3".
    const QChar::Category category = c.category();
    if (category == QChar::Other_Control || category == QChar::Separator_Line ||
        category == QChar::Separator_Paragraph)
      c = QLatin1Char('_');
  }
  // Room for the suffix of a file still downloading.
  return FitName(name, kMaxNameBytes - qsizetype(std::strlen(kPartFileSuffix)));
}

void MakeLocalNamesUnique(QList<PlannedFile>& files, const QString& folder) {
  // Compared without case, so that the book also survives a copy to a case-blind file system.
  QSet<QString> taken = {QString::fromLatin1(kPlaylistFileName).toLower()};
  const QString part = QString::fromLatin1(kPartFileSuffix);
  // A name is free when neither it nor its part-file name is taken, and when it is not the
  // part-file name of a taken one. The last test matters for the playlist, whose name enters the
  // set without its part-file name.
  const auto free = [&](const QString& name) {
    const QString key = name.toLower();
    if (taken.contains(key) || taken.contains(key + part)) return false;
    return !key.endsWith(part) || !taken.contains(key.chopped(part.size()));
  };
  for (PlannedFile& file : files) {
    const QString name = BareFileName(file.LocalFile);
    QString unique = name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    // The first file in the list keeps the plain name. Of three files named "a.mp3", the second
    // becomes "a (2).mp3", and the third finds that taken too and becomes "a (3).mp3".
    for (int n = 2; !free(unique); ++n)
      unique = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension);
    // Joined without a separator, so the folder must end in '/'. A file whose name was free keeps
    // its path as it was.
    if (unique != name) file.LocalFile = folder + unique;
    taken.insert(unique.toLower());
    taken.insert(unique.toLower() + part);
  }
}

QString RestorableBookFolder(const QString& folder) {
  if (!QDir::isAbsolutePath(folder)) return {};
  QString bare = folder;
  if (bare.endsWith(QLatin1Char('/'))) bare.chop(1);
  // The root "/" is empty after the chop and is refused here. Cleaning changes "/a//b" and
  // "/a/../b", so they fail as well; a single trailing '/' is forgiven, but "/a/b//" is not.
  if (bare.isEmpty() || QDir::cleanPath(bare) != bare) return {};
  const QString name = QFileInfo(bare).fileName();
  bool mended = false;
  if (name.isEmpty() || BookFolderName(name, &mended) != name || mended) return {};
  if (bare == QDir::cleanPath(QDir::homePath())) return {};
  return bare + QLatin1Char('/');
}

bool IsDirectlyInFolder(const QString& file, const QString& folder) {
  if (!QDir::isAbsolutePath(file) || !QDir::isAbsolutePath(folder)) return false;
  // Compares paths as text and does not resolve links: "/b/x/../a.mp3" lies in "/b", "/b/x/a.mp3"
  // does not. The file need not exist.
  const QFileInfo info(QDir::cleanPath(file));
  return info.fileName() != QLatin1String("..") && info.fileName() != QLatin1String(".") &&
         !info.fileName().isEmpty() && info.path() == QDir::cleanPath(folder);
}

namespace {

// A record's expected facts as far as they can be trusted: an MD5 must be 32 hexadecimal digits.
PublishedFile RecordedExpectation(const UnfinishedFile& recorded) {
  PublishedFile expected;
  expected.Size = recorded.FileExpectedSize > 0 ? recorded.FileExpectedSize : 0;
  static const QRegularExpression kMD5(QStringLiteral("^[0-9a-fA-F]{32}$"));
  // A malformed digest leaves the MD5 unset and does not refuse the whole record.
  if (kMD5.match(recorded.FileMD5).hasMatch()) expected.MD5 = recorded.FileMD5.toLower();
  return expected;
}

}  // namespace

BookPlan PlanCatalogueBook(qint64 audiobookId, BookFormat format, const QString& title,
                           const QString& pageUrl, const QString& folder, qint64 overallSize,
                           QStringList fileUris, const QHash<QString, PublishedFile>& published) {
  BookPlan plan;
  plan.AudiobookID = audiobookId;
  plan.FormatID = FormatId(format);
  plan.AudiobookTitle = title;
  plan.AudiobookURL = pageUrl;
  plan.AudiobookFolder = folder;
  plan.OverallSize = overallSize;
  // Sorts the function's own copy. It comes before the names are made unique, so the numbers given
  // to equal names follow the sorted order and not the order the caller passed.
  SortFileURIs(fileUris);
  for (const QString& uri : std::as_const(fileUris)) {
    plan.Files.append({uri, folder + BookFileName(uri), {}});
    // An address without an entry gets a default PublishedFile.
    plan.Files.back().State.Expected = published.value(uri);
  }
  MakeLocalNamesUnique(plan.Files, folder);
  return plan;
}

std::optional<BookPlan> PlanRecordedBook(const UnfinishedBook& record) {
  BookPlan plan;
  plan.AudiobookFolder = RestorableBookFolder(record.AudiobookFolder);
  // Settled before the files are read, because each recorded path below is judged against this
  // folder.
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
    const QString derived = plan.AudiobookFolder + BookFileName(recorded.FileURL);
    file.LocalFile = IsDirectlyInFolder(recorded.LocalFile, plan.AudiobookFolder)
                         ? QDir::cleanPath(recorded.LocalFile)
                         : derived;
    if (BareFileName(file.LocalFile) != BookFileName(BareFileName(file.LocalFile)))
      file.LocalFile = derived;  // a recorded name with control characters
    file.State.ResourceSize = recorded.FileSize < 0 ? 0 : recorded.FileSize;
    file.State.ETag = recorded.ETag;
    file.State.LastModified = recorded.LastModified;
    file.State.Expected = RecordedExpectation(recorded);
    file.State.Mark = FileMark::FromText(recorded.FileMark);
    // The recorded order is kept, and it matters: BookBytes takes the first segment alone as the
    // progress of the file.
    for (const UnfinishedSegment& segment : recorded.Items) {
      ResourceStateItem& added = file.State.Add();
      added.SetResourcePos(segment.Position);
      added.SetBytesToProceed(segment.Size);
      added.SetBytesProceed(segment.Downloaded);
    }
    plan.Files.append(file);
  }
  // Needed after a restore too: two recorded paths that were both turned down can fall back to the
  // same derived name.
  MakeLocalNamesUnique(plan.Files, plan.AudiobookFolder);
  return plan;
}

void LoadBookIntoEngine(const BookPlan& plan, DownloadEngine& engine) {
  // Set before the items are filled, because SetURL builds a default path from the engine's
  // folder.
  engine.SetLocalFolder(plan.AudiobookFolder);
  for (const PlannedFile& file : plan.Files) {
    DownloadItem* item = engine.Add();
    item->SetThreadCount(1);
    item->SetURL(file.URL);
    // Must follow SetURL, which puts a local file of its own in place and would undo the planned
    // name.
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
  // Copied from |book| and not added up from the segments below, so it is only as current as the
  // caller's value.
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
    file.FileMD5 = state.Expected.MD5;
    file.FileExpectedSize = state.Expected.Size;
    file.FileMark = state.Mark.ToText();
    for (int s = 0; s < state.Count(); ++s) {
      const ResourceStateItem& segment = state.Item(s);
      file.Items.append({segment.ResourcePos(), segment.BytesToProceed(), segment.BytesProceed()});
    }
    record.Files.append(file);
  }
  return record;
}

QStringList WrittenBookFiles(const DownloadEngine& engine) {
  QStringList files;
  for (int i = 0; i < engine.Count(); ++i) {
    const DownloadItem* item = engine.Item(i);
    const FileMark& mark = item->ResourceState().Mark;
    const QString part = item->LocalFile() + QLatin1String(kPartFileSuffix);
    if (HasMark(part, mark)) files.append(part);
    if (HasMark(item->LocalFile(), mark)) files.append(item->LocalFile());
  }
  return files;
}

QStringList DeleteWrittenBookFiles(const DownloadEngine& engine, const QString& bookFolder,
                                   int limit) {
  // The list is complete before the first removal. A removal that fails is not reported here; that
  // file turns up among the names that stay.
  for (const QString& file : WrittenBookFiles(engine)) QFile::remove(file);
  QDir folder(bookFolder);
  // An empty path must stop here, since QDir takes it as the current folder and the listing below
  // would show that one. rmdir removes an empty folder only, so files the download did not make
  // survive it.
  if (bookFolder.isEmpty() || QDir().rmdir(bookFolder) || !folder.exists()) return {};
  // Hidden and system entries are listed too, because they also keep the folder from being
  // removed.
  QStringList kept = folder.entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
  // A list of exactly `limit` names can mean that more files remain.
  if (kept.size() > limit) kept.resize(limit);
  return kept;
}
// Call it before Start, which copies the settings into the jobs; a later change waits for the next
// Start.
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
    // A speed left in the state of an idle file must not count.
    if (file->IsBusy()) speed += file->ResourceState().Speed;
  }
  return speed;
}

QString WriteFinishedBookPlaylist(const QString& bookFolder, const DownloadEngine& engine) {
  QString error;
  const QString path = SaveBookPlaylist(bookFolder, BookLocalFiles(engine), &error);
  // An empty path is how SaveBookPlaylist reports failure. DeliverPending catches the exception
  // and passes its text to the worker as HandlerError.
  if (path.isEmpty()) throw EDownloadEngineError(error.toStdString());
  return path;
}
