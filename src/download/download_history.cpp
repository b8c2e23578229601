// The history of finished books.
#include "download/download_history.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <algorithm>
#include <map>
#include <optional>

#include "app/posix_file.h"

namespace {

// Keeps the finished books in memory and mirrors them in a JSON file that other processes may
// change too. Add and Remove load the file again, edit m_books, check the disk and then write the
// whole file, so entries saved by others in the meantime are kept. m_onDisk runs parallel to
// m_books by index, so Recheck must follow each change of m_books. m_stamp remembers the file's
// time and size as last seen here and lets LoadIfChanged skip needless work.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;  // larger is not a history this program wrote

// A name of a book file as kept: a bare name that stays inside the book folder.
bool IsBareName(const QString& name) {
  // Only the exact names "." and ".." are refused: "..a.mp3" passes, while "../a.mp3" fails on its
  // slash.
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// A missing or non-numeric id or format becomes -1 and fails the range check below, while a
// missing size counts as 0. One bad file name rejects the whole entry.
std::optional<FinishedBook> BookFromJson(const QJsonObject& o) {
  FinishedBook book;
  book.AudiobookID = o.value(QStringLiteral("id")).toInteger(-1);
  book.FormatID = o.value(QStringLiteral("format")).toInteger(-1);
  book.AudiobookTitle = o.value(QStringLiteral("title")).toString();
  book.AudiobookURL = o.value(QStringLiteral("url")).toString();
  book.AudiobookFolder = o.value(QStringLiteral("folder")).toString();
  book.Size = o.value(QStringLiteral("size")).toInteger(0);
  book.FinishedAt =
      QDateTime::fromString(o.value(QStringLiteral("finished")).toString(), Qt::ISODateWithMs);
  for (const QJsonValue& file : o.value(QStringLiteral("files")).toArray()) {
    const QString name = file.toString();
    if (!IsBareName(name)) return std::nullopt;
    book.Files.append(name);
  }
  // Check joins folder and name without a separator, so the folder must end in '/': "/books/A/" +
  // "1.mp3".
  if (book.AudiobookID < 0 || book.FormatID < 1 || book.FormatID > 3 ||
      book.AudiobookTitle.isEmpty() || !QDir::isAbsolutePath(book.AudiobookFolder) ||
      !book.AudiobookFolder.endsWith(QLatin1Char('/')) || book.Size < 0)
    return std::nullopt;
  // An unreadable date does not cost the entry: it gets the start of 1970 and so sorts behind
  // later books.
  if (!book.FinishedAt.isValid())
    book.FinishedAt = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
  return book;
}

QJsonObject BookToJson(const FinishedBook& book) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), book.AudiobookID);
  o.insert(QStringLiteral("format"), book.FormatID);
  o.insert(QStringLiteral("title"), book.AudiobookTitle);
  o.insert(QStringLiteral("url"), book.AudiobookURL);
  o.insert(QStringLiteral("folder"), book.AudiobookFolder);
  o.insert(QStringLiteral("size"), book.Size);
  // Milliseconds are kept so that two books finished within the same second still sort correctly
  // after a reload.
  o.insert(QStringLiteral("finished"), book.FinishedAt.toUTC().toString(Qt::ISODateWithMs));
  o.insert(QStringLiteral("files"), QJsonArray::fromStringList(book.Files));
  return o;
}

}  // namespace

QString DownloadHistory::PathBeside(const QString& iniFilePath) {
  return QFileInfo(iniFilePath).absolutePath() + QStringLiteral("/Downloads.json");
}

DownloadHistory::DownloadHistory(QString path) : m_path(std::move(path)) {}

// A missing file gives the default pair, equal to the initial m_stamp, so LoadIfChanged sees no
// change for a file that has never existed.
QPair<QDateTime, qint64> DownloadHistory::FileStamp() const {
  const QFileInfo info(m_path);
  if (!info.exists()) return {};
  return {info.lastModified(), info.size()};
}

bool DownloadHistory::LoadIfChanged() {
  if (m_path.isEmpty() || FileStamp() == m_stamp) return false;
  Load();
  return true;
}

void DownloadHistory::Load() {
  if (m_path.isEmpty()) return;
  // Taken before reading: if the file is replaced meanwhile, the stamp is the older one and the
  // next LoadIfChanged reads again instead of missing the change.
  m_stamp = FileStamp();
  m_books.clear();
  QFile file(m_path);
  // Only a regular file is read (a FIFO in its place must not block the program).
  const QFileInfo info(m_path);
  if (info.isFile() && info.size() <= kMaxFileBytes && file.open(QIODevice::ReadOnly)) {
    // Damaged JSON gives a null document, whose object and array are empty, so the loop does not
    // run.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    for (const QJsonValue& value : document.object().value(QStringLiteral("books")).toArray()) {
      if (std::optional<FinishedBook> book = BookFromJson(value.toObject())) m_books.append(*book);
    }
  }
  std::stable_sort(
      m_books.begin(), m_books.end(),
      [](const FinishedBook& a, const FinishedBook& b) { return a.FinishedAt > b.FinishedAt; });
  Recheck();
}

bool DownloadHistory::Add(const FinishedBook& book) {
  Load();
  // Dropping the old entry first keeps one entry per book and format.
  m_books.removeIf([&book](const FinishedBook& old) {
    return old.AudiobookID == book.AudiobookID && old.FormatID == book.FormatID;
  });
  m_books.prepend(book);
  Recheck();
  return Save();
}

// Writes the file even when no entry matched; true means that it was written, not that something
// was removed.
bool DownloadHistory::Remove(qint64 audiobookId, qint64 formatId) {
  Load();
  m_books.removeIf([&](const FinishedBook& old) {
    return old.AudiobookID == audiobookId && old.FormatID == formatId;
  });
  Recheck();
  return Save();
}

void DownloadHistory::Recheck() {
  m_onDisk.clear();
  for (const FinishedBook& book : std::as_const(m_books)) m_onDisk.append(Check(book));
}

// A book with no file names counts as Complete as long as its folder exists.
BookOnDisk DownloadHistory::Check(const FinishedBook& book) {
  if (!QFileInfo(book.AudiobookFolder).isDir()) return BookOnDisk::FolderGone;
  for (const QString& name : book.Files) {
    if (!QFileInfo::exists(book.AudiobookFolder + name)) return BookOnDisk::FilesMissing;
  }
  return BookOnDisk::Complete;
}

// The map yields the formats in ascending order, and the unfinished pairs come last so that they
// override the history. With format 1 Complete, format 2 FilesMissing and format 1 being fetched
// again, the result is {1, false}, {2, false}.
QList<FormatOnDisk> DownloadHistory::FormatsOnDisk(qint64 audiobookId) const {
  std::map<qint64, bool> formats;  // format -> complete
  for (qsizetype i = 0; i < m_books.size(); ++i) {
    const FinishedBook& book = m_books[i];
    if (book.AudiobookID != audiobookId || m_onDisk[i] == BookOnDisk::FolderGone) continue;
    formats[book.FormatID] = m_onDisk[i] == BookOnDisk::Complete;
  }
  for (const auto& [id, format] : m_unfinished) {
    if (id == audiobookId) formats[format] = false;  // being fetched again: not whole now
  }
  QList<FormatOnDisk> result;
  for (const auto& [format, complete] : formats) result.append({format, complete});
  return result;
}

bool DownloadHistory::Save() {
  if (m_path.isEmpty()) return true;
  QJsonArray books;
  for (const FinishedBook& book : std::as_const(m_books)) books.append(BookToJson(book));
  QJsonObject root;
  root.insert(QStringLiteral("books"), books);
  const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
  QDir().mkpath(QFileInfo(m_path).absolutePath());
  ReplacementFile file(m_path);
  // The && chain stops at the first failure, so Commit is not reached after a failed write or
  // sync.
  const bool saved = file.Get() >= 0 &&
                     WriteAll(file.Get(), bytes.constData(), size_t(bytes.size())) && file.Sync() &&
                     file.Commit();
  // Keeps LoadIfChanged from taking this write for another process's. After a failed save it also
  // keeps the entry in memory from being reloaded away while the file stays the same.
  m_stamp = FileStamp();
  return saved;
}
