// Reading and writing the unfinished-downloads records.
#include "download/unfinished_downloads.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <exception>

#include "app/ini_file.h"

namespace {

// Maps a list of unfinished books to numbered INI sections and back. Writing walks books, files
// and pieces by index, but copies a book that carries AsRead section by section instead. Reading
// goes through RecordReader, which first indexes the section names and then fills the books, their
// files and the pieces in three passes. The list index is the record number throughout, so the
// loops on both sides depend on numbering without gaps.
const QString kBooks = QStringLiteral("Books");

// Each name extends its parent's: book 0, file 1, piece 2 is "Book0_File1_Item2". The pattern in
// RecordReader must keep step with these three functions, because a section it does not match is
// not carried along in AsRead.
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
  // The count is the list's own size, so pieces of higher numbers left from an earlier record are
  // not read back.
  ini.WriteInteger(section, QStringLiteral("ItemCount"), file.Items.size());
  ini.WriteString(section, QStringLiteral("ETag"), file.ETag);
  ini.WriteString(section, QStringLiteral("LastModified"), file.LastModified);
  ini.WriteString(section, QStringLiteral("FileMD5"), file.FileMD5);
  ini.WriteInteger(section, QStringLiteral("FileExpectedSize"), file.FileExpectedSize);
  ini.WriteString(section, QStringLiteral("FileMark"), file.FileMark);
  for (int s = 0; s < file.Items.size(); ++s) {
    const QString item = ItemSection(b, f, s);
    ini.WriteInteger(item, QStringLiteral("Position"), file.Items[s].Position);
    ini.WriteInteger(item, QStringLiteral("Size"), file.Items[s].Size);
    ini.WriteInteger(item, QStringLiteral("Downloaded"), file.Items[s].Downloaded);
  }
}

void WriteBook(IniFile& ini, int b, const UnfinishedBook& book) {
  // Tests whether the list is set, not whether it has entries: an empty list writes no section,
  // yet still keeps the fields' read defaults from being written.
  if (book.AsRead) {
    for (const RecordSection& read : *book.AsRead) {
      // The suffix carries no book number, so "_File0" read from book 3 and written as book 1
      // becomes "Book1_File0".
      const QString name = BookSection(b) + read.Suffix;
      // Cleared first, so that keys of another record that had this number do not mix with the
      // ones written below.
      ini.ClearSection(name);
      for (const auto& [key, value] : read.Lines) ini.WriteString(name, key, value);
    }
    return;
  }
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
  // Covers the -1 that Int gives for a missing count: no records.
  if (value <= 0) return 0;
  // Compared as qint64 before narrowing, so a huge number cannot wrap: 5000000000 with a limit of
  // 12 gives 12.
  return static_cast<int>(qMin<qint64>(value, limit));
}

// Reads the records level by level (books, then their files, then the files' pieces), each
// count cut to the number of sections in the file. A record whose section is in the file costs
// nothing, as each section stands for one record at most; one whose section is missing (read
// with defaults) draws on an allowance of that same number. So a hand-edited count, however
// large and however nested, costs work and memory in proportion to the file, never their product.
class RecordReader {
 public:
  explicit RecordReader(const IniFile& ini) : m_ini(ini) {
    const QStringList sections = ini.Sections();
    m_limit = int(sections.size());
    m_allowance = m_limit;
    // The book number has at most nine digits, so toInt below cannot overflow an int. Leading
    // zeros are refused, which keeps "Book01" from being filed as book 1. File and piece numbers
    // stay text and need no such limit.
    static const QRegularExpression kRecordSection(QStringLiteral(
        "^book(0|[1-9][0-9]{0,8})((_file(0|[1-9][0-9]*))(_item(0|[1-9][0-9]*))?)?$"));
    for (const QString& section : sections) {
      // Folded here and in Take, so section names are found whatever their case.
      m_sections.insert(section.toCaseFolded());
      const QRegularExpressionMatch match = kRecordSection.match(section.toCaseFolded());
      // "Book2_File0_Item1" is filed under 2 as "_File0_Item1", and plain "Book2" as an empty
      // suffix. The suffix is cut from the unfolded name, so its case survives being written back.
      if (match.hasMatch())
        m_ofBook[match.captured(1).toInt()].append(
            match.capturedLength(2) > 0 ? section.mid(match.capturedStart(2)) : QString());
    }
  }

  // Goes through one level completely before the next, so books draw on the shared allowance
  // before files, and files before pieces.
  QList<UnfinishedBook> Books() {
    QList<UnfinishedBook> books;
    const int count = Count(m_ini.ReadInteger(kBooks, QStringLiteral("BookCount"), 0), m_limit);
    // Ends at the first refused record instead of skipping it. Later passes rely on this: they
    // find the section of books[b] by the same b.
    for (int b = 0; b < count && Take(BookSection(b)); ++b) books.append(Book(b));
    for (int b = 0; b < books.size(); ++b) {
      const int files = Count(Int(BookSection(b), "FileCount"), m_limit);
      for (int f = 0; f < files && Take(FileSection(b, f)); ++f) books[b].Files.append(File(b, f));
    }
    for (int b = 0; b < books.size(); ++b) {
      for (int f = 0; f < books[b].Files.size(); ++f) {
        const int items = Count(Int(FileSection(b, f), "ItemCount"), m_limit);
        for (int s = 0; s < items && Take(ItemSection(b, f, s)); ++s) {
          const QString item = ItemSection(b, f, s);
          books[b].Files[f].Items.append(
              {Int(item, "Position"), Int(item, "Size"), Int(item, "Downloaded")});
        }
      }
    }
    return books;
  }

 private:
  // Whether the record of this section may be read.
  bool Take(const QString& section) {
    // With the two sections "Books" and "Book0" and a BookCount of 9, the count is cut to 2; book
    // 0 is free and book 1 uses one of the allowance of 2.
    if (m_sections.contains(section.toCaseFolded())) return true;
    if (m_allowance == 0) return false;
    --m_allowance;
    return true;
  }

  qint64 Int(const QString& section, const char* key) const {
    return m_ini.ReadInteger(section, QLatin1String(key), -1);
  }
  QString Text(const QString& section, const char* key) const {
    return m_ini.ReadString(section, QLatin1String(key), QLatin1String(kMissingText));
  }

  // The book's own keys; its files come later.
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
    // Set even when the book has no section, which tells a record that was read from one made from
    // a running book.
    book.AsRead.emplace();
    for (const QString& suffix : m_ofBook.value(b)) {
      RecordSection read{suffix, {}};
      // Takes over every key of the section, including those without a field here, and with an
      // empty default instead of the missing-text mark, so nothing is added to what is written
      // back.
      for (const QString& key : m_ini.Keys(section + suffix))
        read.Lines.append({key, m_ini.ReadString(section + suffix, key, QString())});
      book.AsRead->append(read);
    }
    return book;
  }

  // The file's own keys; its pieces come later.
  UnfinishedFile File(int b, int f) const {
    const QString section = FileSection(b, f);
    UnfinishedFile file;
    file.FileURL = Text(section, "FileURL");
    file.LocalFile = Text(section, "LocalFile");
    file.FileSize = Int(section, "FileSize");
    // Unlike the texts above, these default to empty and the expected size to 0, the values that
    // mean unknown. The missing-text mark would pass for a real validator or checksum.
    file.ETag = m_ini.ReadString(section, QStringLiteral("ETag"), QString());
    file.LastModified = m_ini.ReadString(section, QStringLiteral("LastModified"), QString());
    file.FileMD5 = m_ini.ReadString(section, QStringLiteral("FileMD5"), QString());
    file.FileExpectedSize = m_ini.ReadInteger(section, QStringLiteral("FileExpectedSize"), 0);
    file.FileMark = m_ini.ReadString(section, QStringLiteral("FileMark"), QString());
    return file;
  }

  // Not a copy: the INI file must outlive the reader.
  const IniFile& m_ini;
  QSet<QString> m_sections;          // case-folded
  QHash<int, QStringList> m_ofBook;  // the section names after "Book<b>" of each record, in order
  int m_limit = 0;
  // Shared by all levels and never refilled, which bounds the total number of records read without
  // a section.
  int m_allowance = 0;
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
    // A missing file is created first; if that fails, nothing else is tried.
    if (!QFileInfo::exists(path) && !CreateUnicodeIniFile(path)) return false;
    IniFile ini(path);
    WriteUnfinishedDownloads(ini, books);
    return ini.Save();
  } catch (const std::exception&) {
    // Turns an exception from opening, writing or saving into the same false as an ordinary
    // failure.
    return false;
  }
}
