// Chapters from a book's playlist or folder.
#include "player/chapter_list.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "download/playlist.h"
#include "engine/part_file.h"

namespace {

// A playlist line as a bare name inside the folder, or empty when it is none.
QString SafeName(QString line) {
  // Trimming also takes off the carriage return that stays at the end of a line when a playlist
  // with CRLF line ends is split at '\n'. Lines starting with '#', such as "#EXTM3U", are playlist
  // directives and not file names.
  line = line.trimmed();
  if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) return {};
  if (line.contains(QLatin1Char('/')) || line.contains(QLatin1Char('\\'))) return {};
  if (line == QLatin1String(".") || line == QLatin1String("..")) return {};
  return line;
}

// Keeps the playlist's order and its duplicates. A playlist that cannot be opened gives an empty
// list, the same as one without usable lines, and BookFileNames then falls back to the folder's
// audio files.
QStringList PlaylistNames(const QString& folder) {
  QFile file(PlaylistPath(folder));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList names;
  // A playlist of a few thousand lines at most; a larger file is not ours.
  const QByteArray content = file.read(1 << 20);
  for (const QByteArray& line : content.split('\n')) {
    const QString name = SafeName(QString::fromUtf8(line));
    if (!name.isEmpty()) names.append(name);
  }
  return names;
}

QStringList FolderAudioNames(const QString& folder) {
  QStringList names;
  const QStringList all = QDir(folder).entryList(QDir::Files, QDir::Name);
  for (const QString& name : all)
    if (IsAudioFileName(name)) names.append(name);
  return names;
}

}  // namespace

bool IsAudioFileName(const QString& fileName) {
  static const QStringList kExtensions{
      QStringLiteral("mp3"), QStringLiteral("ogg"), QStringLiteral("oga"),  QStringLiteral("opus"),
      QStringLiteral("m4a"), QStringLiteral("m4b"), QStringLiteral("flac"), QStringLiteral("wav")};
  // Only the text after the last dot counts: "a.mp3" passes, while "a.mp3.part" has the suffix
  // "part" and is left out of a folder listing.
  const QString suffix = QFileInfo(fileName).suffix();
  return kExtensions.contains(suffix, Qt::CaseInsensitive);
}

QString ChapterTitleFromFileName(const QString& fileName) {
  // Cuts at the last dot only, so "vol.2_intro.mp3" keeps "vol.2_intro".
  QString base = QFileInfo(fileName).completeBaseName();
  static const QRegularExpression kBitrate(QStringLiteral("[_ -]\\d+kb$"),
                                           QRegularExpression::CaseInsensitiveOption);
  // The pattern is tied to the end of the name, so digits elsewhere, such as a chapter number,
  // stay.
  base.remove(kBitrate);
  base.replace(QLatin1Char('_'), QLatin1Char(' '));
  // Skipping empty parts guarantees that each word has a first character for word[0] below, even
  // after doubled underscores.
  QStringList words = base.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (QString& word : words) word[0] = word[0].toUpper();
  const QString title = words.join(QLatin1Char(' '));
  // A name with nothing left, such as "_64kb.mp3", is shown as the whole file name, so the title
  // is not blank.
  return title.isEmpty() ? fileName : title;
}

QStringList BookFileNames(const BookToPlay& book) {
  // The fallbacks apply only when the book lists no files at all. If it lists some and each is
  // dropped by SafeName, the result stays empty.
  if (book.files.isEmpty()) {
    const QStringList listed = PlaylistNames(book.folder);
    return listed.isEmpty() ? FolderAudioNames(book.folder) : listed;
  }
  QStringList names;
  for (const QString& file : book.files) {
    const QString name = SafeName(BareFileName(file));
    if (!name.isEmpty()) names.append(name);
  }
  return names;
}

ChapterState FileState(const QString& filePath) {
  const QFileInfo info(filePath);
  // Checked before the file itself: during a download the final name may not exist yet, and the
  // chapter would otherwise count as Missing.
  if (QFileInfo::exists(filePath + QLatin1String(kPartFileSuffix)))
    return ChapterState::Downloading;
  if (!info.isFile()) return ChapterState::Missing;
  if (info.size() == 0) return ChapterState::Damaged;
  return ChapterState::Ready;
}

QList<BookChapter> BuildChapters(const BookToPlay& book) {
  const QDir folder(book.folder);
  const QStringList names = BookFileNames(book);
  QList<BookChapter> chapters;
  chapters.reserve(names.size());
  for (qsizetype i = 0; i < names.size(); ++i) {
    BookChapter chapter;
    // Facts are matched by index. When there are fewer facts than names, the later chapters get an
    // empty ChapterInfo, and so a title from the file name and length 0.
    const ChapterInfo fact = i < book.facts.size() ? book.facts[i] : ChapterInfo{};
    chapter.title =
        fact.title.trimmed().isEmpty() ? ChapterTitleFromFileName(names[i]) : fact.title.trimmed();
    chapter.durationMs = fact.seconds > 0 ? fact.seconds * 1000 : 0;
    chapter.filePath = folder.absoluteFilePath(names[i]);
    chapter.state = FileState(chapter.filePath);
    chapters.append(chapter);
  }
  return chapters;
}
