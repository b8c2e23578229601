// The unfinished-downloads records in a real INI file.
#include "download/unfinished_downloads.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/ini_file.h"
#include "support/sandbox.h"

namespace {

// The result depends on the arguments alone, so a test can call this again with the same numbers
// to get the expected record. File 0 is partly downloaded and has its validators, an expected size
// and one piece; later files have zero sizes, no ETag or MD5 and no pieces, which covers the empty
// values too.
UnfinishedBook MakeBook(int n, int files) {
  UnfinishedBook book;
  book.AudiobookID = 100 + n;
  book.FormatID = 1 + n % 3;
  // The accented letter makes the round trip depend on the file's encoding.
  book.AudiobookTitle = QStringLiteral("Book %1, The \u00e9").arg(n);
  book.AudiobookURL = QStringLiteral("https://librivox.org/book-%1/").arg(n);
  book.AudiobookFolder = QStringLiteral("/home/u/My Audiobooks/Book %1/").arg(n);
  book.OverallSize = 3'600'000'000LL + n;  // above 2 GiB and 32 bits
  // Set independently of the pieces: file 0's piece has 2.3 GB downloaded, so a reader that
  // recomputed this total from the pieces would fail the comparison.
  book.DownloadedBytes = 2'500'000'000LL;
  for (int f = 0; f < files; ++f) {
    UnfinishedFile file;
    file.FileURL = QStringLiteral("http://127.0.0.1/b%1/f%2.mp3").arg(n).arg(f);
    file.LocalFile = book.AudiobookFolder + QStringLiteral("f%1.mp3").arg(f);
    file.FileSize = f == 0 ? 2'400'000'000LL : 0;
    file.ETag = f == 0 ? QStringLiteral("\"abc-%1\"").arg(f) : QString();
    file.LastModified = QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT");
    file.FileMD5 = f == 0 ? QStringLiteral("0123456789abcdef0123456789abcdef") : QString();
    file.FileExpectedSize = f == 0 ? 2'400'000'000LL : 0;
    file.FileMark = f == 0 ? QStringLiteral("2049:1234567:1765000000123456789") : QString();
    // One piece covering the whole file, with 100 MB still to come. Position, size and progress
    // differ from each other, so swapped keys would show.
    if (f == 0) file.Items = {{0, 2'400'000'000LL, 2'300'000'000LL}};
    book.Files.append(file);
  }
  return book;
}

// Compares the fields that MakeBook fills. The size checks are ASSERTs because the loops index
// both lists by the first one's length; a failing ASSERT leaves this function only, and the
// calling test goes on.
void ExpectSame(const UnfinishedBook& a, const UnfinishedBook& b) {
  EXPECT_EQ(a.AudiobookID, b.AudiobookID);
  EXPECT_EQ(a.FormatID, b.FormatID);
  EXPECT_EQ(a.AudiobookTitle, b.AudiobookTitle);
  EXPECT_EQ(a.AudiobookURL, b.AudiobookURL);
  EXPECT_EQ(a.AudiobookFolder, b.AudiobookFolder);
  EXPECT_EQ(a.OverallSize, b.OverallSize);
  EXPECT_EQ(a.DownloadedBytes, b.DownloadedBytes);
  ASSERT_EQ(a.Files.size(), b.Files.size());
  for (int f = 0; f < a.Files.size(); ++f) {
    EXPECT_EQ(a.Files[f].FileURL, b.Files[f].FileURL);
    EXPECT_EQ(a.Files[f].LocalFile, b.Files[f].LocalFile);
    EXPECT_EQ(a.Files[f].FileSize, b.Files[f].FileSize);
    EXPECT_EQ(a.Files[f].ETag, b.Files[f].ETag);
    EXPECT_EQ(a.Files[f].LastModified, b.Files[f].LastModified);
    EXPECT_EQ(a.Files[f].FileMD5, b.Files[f].FileMD5);
    EXPECT_EQ(a.Files[f].FileExpectedSize, b.Files[f].FileExpectedSize);
    EXPECT_EQ(a.Files[f].FileMark, b.Files[f].FileMark);
    ASSERT_EQ(a.Files[f].Items.size(), b.Files[f].Items.size());
    for (int s = 0; s < a.Files[f].Items.size(); ++s) {
      EXPECT_EQ(a.Files[f].Items[s].Position, b.Files[f].Items[s].Position);
      EXPECT_EQ(a.Files[f].Items[s].Size, b.Files[f].Items[s].Size);
      EXPECT_EQ(a.Files[f].Items[s].Downloaded, b.Files[f].Items[s].Downloaded);
    }
  }
}

// GoogleTest builds a new fixture for each test, so the tests do not share a sandbox or an INI
// file.
class UnfinishedDownloadsTest : public ::testing::Test {
 protected:
  QString IniPath() const { return m_sandbox.Path(QStringLiteral("Mervath.ini")); }
  TestSandbox m_sandbox;
};

TEST_F(UnfinishedDownloadsTest, RoundTripsBooksAbove2GiBWithValidators) {
  const QList<UnfinishedBook> books = {MakeBook(0, 2), MakeBook(1, 3)};
  ASSERT_TRUE(SaveUnfinishedDownloadsFile(IniPath(), books));
  const QByteArray bytes = TestSandbox::ReadFile(IniPath());
  // The byte order mark of UTF-16 little-endian: the titles need more than an 8-bit code page.
  ASSERT_TRUE(bytes.startsWith("\xff\xfe"));
  // A new IniFile is built from the path, so the values come from the disk and not from the object
  // that wrote them.
  const QList<UnfinishedBook> read = ReadUnfinishedDownloads(IniFile(IniPath()));
  ASSERT_EQ(read.size(), 2);
  ExpectSame(read[0], books[0]);
  ExpectSame(read[1], books[1]);
}

TEST_F(UnfinishedDownloadsTest, WritesSectionsAndKeysInTheirOrder) {
  ASSERT_TRUE(SaveUnfinishedDownloadsFile(IniPath(), {MakeBook(0, 2)}));
  const IniFile ini(IniPath());
  // Sections go depth first: a book, its file, that file's pieces, then the next file. File 1 has
  // no pieces and so no item section.
  EXPECT_EQ(
      ini.Sections(),
      (QStringList{QStringLiteral("Books"), QStringLiteral("Book0"), QStringLiteral("Book0_File0"),
                   QStringLiteral("Book0_File0_Item0"), QStringLiteral("Book0_File1")}));
  EXPECT_EQ(ini.Keys(QStringLiteral("Book0")),
            (QStringList{QStringLiteral("AudiobookID"), QStringLiteral("FormatID"),
                         QStringLiteral("AudiobookTitle"), QStringLiteral("AudiobookURL"),
                         QStringLiteral("AudiobookFolder"), QStringLiteral("OverallSize"),
                         QStringLiteral("DownloadedBytes"), QStringLiteral("FileCount")}));
  EXPECT_EQ(
      ini.Keys(QStringLiteral("Book0_File0")),
      (QStringList{QStringLiteral("FileURL"), QStringLiteral("LocalFile"),
                   QStringLiteral("FileSize"), QStringLiteral("ItemCount"), QStringLiteral("ETag"),
                   QStringLiteral("LastModified"), QStringLiteral("FileMD5"),
                   QStringLiteral("FileExpectedSize"), QStringLiteral("FileMark")}));
  EXPECT_EQ(ini.Keys(QStringLiteral("Book0_File0_Item0")),
            (QStringList{QStringLiteral("Position"), QStringLiteral("Size"),
                         QStringLiteral("Downloaded")}));
  // Read as text to check the plain decimal digits of a number that does not fit 32 bits.
  EXPECT_EQ(ini.ReadString(QStringLiteral("Book0"), QStringLiteral("OverallSize"), QString()),
            QStringLiteral("3600000000"));
  // A file without pieces still gets its count written as 0. The default of -9 would show if the
  // key were missing.
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Book0_File1"), QStringLiteral("ItemCount"), -9), 0);
}

TEST_F(UnfinishedDownloadsTest, KeepsPreferencesAndOlderSectionsAndReadsOnlyWhatCountsName) {
  // The text is 34 UTF-16 units (15 for the section line, 19 for the key line, line ends
  // included), hence 68 bytes; the number has to change with the text. The units are in the
  // machine's own byte order, which matches the mark on a little-endian one.
  TestSandbox::WriteFile(
      IniPath(), QByteArray("\xff\xfe") +
                     QByteArray::fromRawData(
                         reinterpret_cast<const char*>(
                             QStringLiteral("[Preferences]\r\nCheckForUpdates=0\r\n").utf16()),
                         68));
  ASSERT_TRUE(SaveUnfinishedDownloadsFile(IniPath(), {MakeBook(0, 1), MakeBook(1, 1)}));
  // Saving an empty list sets the count to 0 but leaves the sections of the two earlier books in
  // the file.
  ASSERT_TRUE(SaveUnfinishedDownloadsFile(IniPath(), {}));
  const IniFile ini(IniPath());
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Preferences"), QStringLiteral("CheckForUpdates"), 1),
            0);
  EXPECT_EQ(ini.ReadInteger(QStringLiteral("Books"), QStringLiteral("BookCount"), -1), 0);
  // The leftover section is still there, yet the read below gives nothing, because reading follows
  // BookCount and not the sections it finds.
  EXPECT_TRUE(ini.Sections().contains(QStringLiteral("Book1_File0_Item0")));
  EXPECT_TRUE(ReadUnfinishedDownloads(ini).isEmpty());

  // The new book takes number 0, whose section still holds the values of an earlier book. A key
  // left unwritten would keep its old value and fail the comparison.
  ASSERT_TRUE(SaveUnfinishedDownloadsFile(IniPath(), {MakeBook(5, 1)}));
  const QList<UnfinishedBook> read = ReadUnfinishedDownloads(IniFile(IniPath()));
  ASSERT_EQ(read.size(), 1);
  ExpectSame(read[0], MakeBook(5, 1));
}

TEST_F(UnfinishedDownloadsTest, MissingKeysReadAsDefaults) {
  // Each level lacks something: Book0 most of its keys, its first file the item section that
  // ItemCount promises, its second file the ItemCount, and Book1 the FileCount.
  const IniFile ini = IniFile::FromBytes(
      "[Books]\r\nBookCount=2\r\n[Book0]\r\nAudiobookID=7\r\nFileCount=2\r\n"
      "[Book0_File0]\r\nItemCount=1\r\nFileSize=x\r\n[Book0_File1]\r\nFileURL=http://h/a.mp3\r\n"
      "[Book1]\r\nFormatID=2\r\n");
  const QList<UnfinishedBook> books = ReadUnfinishedDownloads(ini);
  ASSERT_EQ(books.size(), 2);
  EXPECT_EQ(books[0].AudiobookID, 7);
  EXPECT_EQ(books[0].FormatID, -1);
  EXPECT_EQ(books[0].AudiobookTitle, QStringLiteral("<dummy>"));
  EXPECT_EQ(books[0].AudiobookFolder, QStringLiteral("<dummy>"));
  EXPECT_EQ(books[0].OverallSize, -1);
  ASSERT_EQ(books[0].Files.size(), 2);
  EXPECT_EQ(books[0].Files[0].FileURL, QStringLiteral("<dummy>"));
  // "x" is not a number and reads the same as a missing key.
  EXPECT_EQ(books[0].Files[0].FileSize, -1);
  // The count decides, not the section: a promised piece without a section is still read, with -1
  // in its fields.
  ASSERT_EQ(books[0].Files[0].Items.size(), 1);
  EXPECT_EQ(books[0].Files[0].Items[0].Position, -1);
  EXPECT_EQ(books[0].Files[0].Items[0].Downloaded, -1);
  // The ETag differs from the other texts: missing, it reads as empty and not as "<dummy>".
  EXPECT_TRUE(books[0].Files[0].ETag.isEmpty());
  EXPECT_EQ(books[0].Files[1].FileURL, QStringLiteral("http://h/a.mp3"));
  EXPECT_TRUE(books[0].Files[1].Items.isEmpty());
  EXPECT_EQ(books[1].FormatID, 2);
  EXPECT_TRUE(books[1].Files.isEmpty());
}

struct CountCase {
  const char* ini;
  int books;
};

// Zero, negative and non-numeric counts give no books. A count too large for 32 bits is cut to
// what the file can hold: its two sections allow two books, though only Book0 has a section and
// the other consists of defaults.
TEST_F(UnfinishedDownloadsTest, DamagedCountsGiveNothingOrWhatTheFileCanHold) {
  const CountCase cases[] = {
      {"", 0},
      {"[Books]\r\nBookCount=0\r\n[Book0]\r\nAudiobookID=1\r\n", 0},
      {"[Books]\r\nBookCount=-3\r\n", 0},
      {"[Books]\r\nBookCount=abc\r\n", 0},
      {"[Books]\r\nBookCount=99999999999\r\n[Book0]\r\nFileCount=4000000000\r\n", 2},
  };
  for (const CountCase& c : cases) {
    const QList<UnfinishedBook> books = ReadUnfinishedDownloads(IniFile::FromBytes(c.ini));
    EXPECT_EQ(books.size(), c.books) << c.ini;
    for (const UnfinishedBook& book : books) EXPECT_LE(book.Files.size(), 3) << c.ini;
  }
}

// Counts nest (books, their files, the files' pieces): a hand-edited file whose every count is
// huge is read as no more records than twice its sections, not the product of the counts, and is
// written back no larger in proportion.
TEST_F(UnfinishedDownloadsTest, NestedHugeCountsCostWorkInProportionToTheSections) {
  QByteArray text = "[Books]\r\nBookCount=2000000000\r\n";
  // Four books of eight files, each with a huge count of its own. Limiting each count separately
  // to the 37 sections would still allow 37 * 37 * 37 = 50653 pieces.
  for (int b = 0; b < 4; ++b) {
    text += "[Book" + QByteArray::number(b) + "]\r\nFileCount=2000000000\r\n";
    for (int f = 0; f < 8; ++f) {
      text += "[Book" + QByteArray::number(b) + "_File" + QByteArray::number(f) +
              "]\r\nItemCount=2000000000\r\n";
    }
  }
  TestSandbox::WriteFile(IniPath(), text);
  const IniFile ini(IniPath());
  const int sections = int(ini.Sections().size());
  ASSERT_EQ(sections, 1 + 4 + 4 * 8);
  const QList<UnfinishedBook> books = ReadUnfinishedDownloads(ini);
  // Books, files and pieces are added up together, since the limit of 74 holds for their sum and
  // not for each level.
  qsizetype records = books.size();
  for (const UnfinishedBook& book : books) {
    records += book.Files.size();
    for (const UnfinishedFile& file : book.Files) records += file.Items.size();
  }
  EXPECT_LE(records, 2 * sections);
  // Every record the file does hold is read.
  ASSERT_GE(books.size(), 4);
  // The limit must not be used up by the first book's huge counts: the last book still has to get
  // its eight files.
  for (int b = 0; b < 4; ++b) EXPECT_GE(books[b].Files.size(), 8) << b;

  ASSERT_TRUE(SaveUnfinishedDownloadsFile(IniPath(), books));
  // Records made up from the counts are written too, so the file may grow, but by a bounded
  // factor.
  EXPECT_LE(QFileInfo(IniPath()).size(), 40 * text.size());
}

TEST_F(UnfinishedDownloadsTest, AFailedSaveLeavesTheFileWhole) {
  // A folder in the file's place cannot be replaced.
  const QString path = m_sandbox.Path(QStringLiteral("dir.ini"));
  ASSERT_TRUE(QDir().mkpath(path));
  EXPECT_FALSE(SaveUnfinishedDownloadsFile(path, {MakeBook(0, 1)}));
  // The parent folder does not exist, and saving reports failure instead of creating it.
  EXPECT_FALSE(SaveUnfinishedDownloadsFile(m_sandbox.Path(QStringLiteral("no/such/x.ini")),
                                           {MakeBook(0, 1)}));
  // A read-only file stays as it is.
  TestSandbox::WriteFile(IniPath(), "[Books]\r\nBookCount=0\r\n");
  // On POSIX systems, replacing a file by renaming needs write permission on the folder, not on
  // the file, so a save done that way would succeed here unless the file's own permission is
  // respected.
  QFile::setPermissions(IniPath(), QFile::ReadOwner);
  EXPECT_FALSE(SaveUnfinishedDownloadsFile(IniPath(), {MakeBook(0, 1)}));
  EXPECT_EQ(TestSandbox::ReadFile(IniPath()), QByteArray("[Books]\r\nBookCount=0\r\n"));
}

// A record written back without being taken up (the restore refused it, or another book ran) is
// written as it was read: its keys, values and their order, under its new number, and nothing of
// the defaults it was read with ("<dummy>", -1).
TEST_F(UnfinishedDownloadsTest, ARecordWrittenBackIsWrittenAsItWasRead) {
  // FileCount stands before AudiobookID, unlike in the writer's own order, and Note is a key the
  // program does not write itself. Both would be lost if the record were rebuilt from its fields.
  TestSandbox::WriteFile(IniPath(),
                         "[Books]\r\nBookCount=2\r\n"
                         "[Book0]\r\nFileCount=1\r\nAudiobookID=7\r\nNote=hand-edited\r\n"
                         "[Book0_File0]\r\nLocalFile=/x/a.mp3\r\nItemCount=0\r\n"
                         "[Book1]\r\nAudiobookID=9\r\n");
  const QList<UnfinishedBook> read = ReadUnfinishedDownloads(IniFile(IniPath()));
  ASSERT_EQ(read.size(), 2);
  // Swapping the books gives each one a new number, so their sections have to be renamed and
  // cannot simply stay where they are.
  ASSERT_TRUE(SaveUnfinishedDownloadsFile(IniPath(), {read[1], read[0]}));
  const IniFile ini(IniPath());
  // Gives a section's lines in file order, so that one comparison covers keys, values and order.
  const auto lines = [&ini](const char* section) {
    QStringList all;
    for (const QString& key : ini.Keys(QLatin1String(section)))
      all << key + QLatin1Char('=') + ini.ReadString(QLatin1String(section), key, QString());
    return all;
  };
  // The new Book0 has replaced the old section, not merged with it: FileCount and Note of its
  // former owner are gone, and no FileCount was added for a book that had none.
  EXPECT_EQ(lines("Book0"), QStringList{QStringLiteral("AudiobookID=9")});
  EXPECT_EQ(lines("Book1"),
            (QStringList{QStringLiteral("FileCount=1"), QStringLiteral("AudiobookID=7"),
                         QStringLiteral("Note=hand-edited")}));
  // The file's section moves with its book, from Book0_File0 to Book1_File0.
  EXPECT_EQ(lines("Book1_File0"),
            (QStringList{QStringLiteral("LocalFile=/x/a.mp3"), QStringLiteral("ItemCount=0")}));
  // Looks through the whole file, so a default written to a section not compared above would show
  // as well.
  for (const QString& section : ini.Sections())
    for (const QString& key : ini.Keys(section))
      EXPECT_NE(ini.ReadString(section, key, QString()), QStringLiteral("<dummy>"))
          << key.toStdString();
}

}  // namespace
