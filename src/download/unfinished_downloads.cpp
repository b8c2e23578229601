// Reading and writing the unfinished-downloads records.
#include "download/unfinished_downloads.h"

#include <QFileInfo>
#include <exception>

#include "app/ini_file.h"

namespace {

const QString kBooks = QStringLiteral("Books");

QString BookSection(int b) { return QStringLiteral("Book%1").arg(b); }
QString FileSection(int b, int f) { return QStringLiteral("Book%1_File%2").arg(b).arg(f); }
QString ItemSection(int b, int f, int s) {
  return QStringLiteral("Book%1_File%2_Item%3").arg(b).arg(f).arg(s);
}

void WriteFile(IniFile& ini, int b, int f, const UnfinishedFile& file) {
  const QString section = FileSection(b, f);
  ini.WriteString(section, QStringLiteral("FileURL"), file.FileURL);
  ini.WriteString(section, QStringLiteral("LocalFile"), file.LocalFile);
  ini.WriteInteger(section, QStringLiteral("FileSize"), file.FileSize);
  ini.WriteInteger(section, QStringLiteral("ItemCount"), file.Items.size());
  ini.WriteString(section, QStringLiteral("ETag"), file.ETag);
  ini.WriteString(section, QStringLiteral("LastModified"), file.LastModified);
  ini.WriteString(section, QStringLiteral("FileMD5"), file.FileMD5);
  ini.WriteInteger(section, QStringLiteral("FileExpectedSize"), file.FileExpectedSize);
  for (int s = 0; s < file.Items.size(); ++s) {
    const QString item = ItemSection(b, f, s);
    ini.WriteInteger(item, QStringLiteral("Position"), file.Items[s].Position);
    ini.WriteInteger(item, QStringLiteral("Size"), file.Items[s].Size);
    ini.WriteInteger(item, QStringLiteral("Downloaded"), file.Items[s].Downloaded);
  }
}

void WriteBook(IniFile& ini, int b, const UnfinishedBook& book) {
  const QString section = BookSection(b);
  ini.WriteInteger(section, QStringLiteral("AudiobookID"), book.AudiobookID);
  ini.WriteInteger(section, QStringLiteral("FormatID"), book.FormatID);
  ini.WriteString(section, QStringLiteral("AudiobookTitle"), book.AudiobookTitle);
  ini.WriteString(section, QStringLiteral("AudiobookURL"), book.AudiobookURL);
  ini.WriteString(section, QStringLiteral("AudiobookFolder"), book.AudiobookFolder);
  ini.WriteInteger(section, QStringLiteral("OverallSize"), book.OverallSize);
  ini.WriteInteger(section, QStringLiteral("DownloadedBytes"), book.DownloadedBytes);
  ini.WriteInteger(section, QStringLiteral("FileCount"), book.Files.size());
  for (int f = 0; f < book.Files.size(); ++f) WriteFile(ini, b, f, book.Files[f]);
}

// A count as read, limited to what the file can describe.
int Count(qint64 value, int limit) {
  if (value <= 0) return 0;
  return static_cast<int>(qMin<qint64>(value, limit));
}

class RecordReader {
 public:
  explicit RecordReader(const IniFile& ini) : m_ini(ini), m_limit(int(ini.Sections().size())) {}

  QList<UnfinishedBook> Books() const {
    QList<UnfinishedBook> books;
    const int count = Count(m_ini.ReadInteger(kBooks, QStringLiteral("BookCount"), 0), m_limit);
    for (int b = 0; b < count; ++b) books.append(Book(b));
    return books;
  }

 private:
  qint64 Int(const QString& section, const char* key) const {
    return m_ini.ReadInteger(section, QLatin1String(key), -1);
  }
  QString Text(const QString& section, const char* key) const {
    return m_ini.ReadString(section, QLatin1String(key), QLatin1String(kMissingText));
  }

  UnfinishedBook Book(int b) const {
    const QString section = BookSection(b);
    UnfinishedBook book;
    book.AudiobookID = Int(section, "AudiobookID");
    book.FormatID = Int(section, "FormatID");
    book.AudiobookTitle = Text(section, "AudiobookTitle");
    book.AudiobookURL = Text(section, "AudiobookURL");
    book.AudiobookFolder = Text(section, "AudiobookFolder");
    book.OverallSize = Int(section, "OverallSize");
    book.DownloadedBytes = Int(section, "DownloadedBytes");
    const int files = Count(Int(section, "FileCount"), m_limit);
    for (int f = 0; f < files; ++f) book.Files.append(File(b, f));
    return book;
  }

  UnfinishedFile File(int b, int f) const {
    const QString section = FileSection(b, f);
    UnfinishedFile file;
    file.FileURL = Text(section, "FileURL");
    file.LocalFile = Text(section, "LocalFile");
    file.FileSize = Int(section, "FileSize");
    file.ETag = m_ini.ReadString(section, QStringLiteral("ETag"), QString());
    file.LastModified = m_ini.ReadString(section, QStringLiteral("LastModified"), QString());
    file.FileMD5 = m_ini.ReadString(section, QStringLiteral("FileMD5"), QString());
    file.FileExpectedSize = m_ini.ReadInteger(section, QStringLiteral("FileExpectedSize"), 0);
    const int items = Count(Int(section, "ItemCount"), m_limit);
    for (int s = 0; s < items; ++s) {
      const QString item = ItemSection(b, f, s);
      file.Items.append({Int(item, "Position"), Int(item, "Size"), Int(item, "Downloaded")});
    }
    return file;
  }

  const IniFile& m_ini;
  int m_limit;
};

}  // namespace

void WriteUnfinishedDownloads(IniFile& ini, const QList<UnfinishedBook>& books) {
  ini.WriteInteger(kBooks, QStringLiteral("BookCount"), books.size());
  for (int b = 0; b < books.size(); ++b) WriteBook(ini, b, books[b]);
}

QList<UnfinishedBook> ReadUnfinishedDownloads(const IniFile& ini) {
  return RecordReader(ini).Books();
}

bool SaveUnfinishedDownloadsFile(const QString& path, const QList<UnfinishedBook>& books) {
  try {
    if (!QFileInfo::exists(path) && !CreateUnicodeIniFile(path)) return false;
    IniFile ini(path);
    WriteUnfinishedDownloads(ini, books);
    return ini.Save();
  } catch (const std::exception&) {
    return false;
  }
}
