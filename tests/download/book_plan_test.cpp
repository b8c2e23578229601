// Planning a book download: its folder among the books already open, the folders a record may
// name, the files of a catalogue book and of a record, and the record of a running book.
#include "download/book_plan.h"

#include <gtest/gtest.h>

#include <QDir>

#include "download/unfinished_downloads.h"

namespace {

// Checks the path from a book or its saved record to a plan, an engine and back to a record. The
// tests first settle the folder: which one a book gets beside those in use, and which recorded
// ones are accepted. Then come the file names, taken from a record or an address, which must stay
// directly in that folder and be unique within the book. RecordWithFile supplies the half-finished
// record that the record tests start from, and most rules are tables of input and expected output.
TEST(UniqueBookFolderTest, AnotherBooksFolderMakesTheBookTakeItsIdSuffix) {
  const QString dest = QStringLiteral("/books");
  // 300 characters is more than one folder name may hold. Cut to 255 it fills the name completely,
  // so the suffix " (601)", 6 characters, leaves 249 for the title.
  const QString longTitle(300, QLatin1Char('x'));
  struct Case {
    const char* Name;
    QString Title;
    qint64 Id;
    QList<FolderInUse> InUse;
    QString Expected;
  };
  // A folder counts as taken when its cleaned path is held by a different id; the same id may
  // share it. The first way out is the id, then a counter starting at 2: with "Emma", "Emma (5)"
  // and "Emma (5-2)" all held by others, book 5 gets "Emma (5-3)".
  const Case cases[] = {
      {.Name = "free folder",
       .Title = QStringLiteral("Emma"),
       .Id = 5,
       .InUse = {},
       .Expected = QStringLiteral("/books/Emma/")},
      {.Name = "the same book's other format shares it",
       .Title = QStringLiteral("Emma"),
       .Id = 5,
       .InUse = {{5, QStringLiteral("/books/Emma/")}},
       .Expected = QStringLiteral("/books/Emma/")},
      {.Name = "another book of the same title",
       .Title = QStringLiteral("Emma"),
       .Id = 5,
       .InUse = {{6, QStringLiteral("/books/Emma/")}},
       .Expected = QStringLiteral("/books/Emma (5)/")},
      {.Name = "an untidy path of the same folder counts",
       .Title = QStringLiteral("Emma"),
       .Id = 5,
       .InUse = {{6, QStringLiteral("/books//./Emma")}},
       .Expected = QStringLiteral("/books/Emma (5)/")},
      {.Name = "other folders do not",
       .Title = QStringLiteral("Emma"),
       .Id = 5,
       .InUse = {{6, QStringLiteral("/books/Persuasion/")}},
       .Expected = QStringLiteral("/books/Emma/")},
      {.Name = "a suffixed folder in use counts on",
       .Title = QStringLiteral("Emma"),
       .Id = 5,
       .InUse = {{6, QStringLiteral("/books/Emma/")},
                 {7, QStringLiteral("/books/Emma (5)/")},
                 {8, QStringLiteral("/books/Emma (5-2)/")}},
       .Expected = QStringLiteral("/books/Emma (5-3)/")},
      {.Name = "a long title gives way to the suffix",
       .Title = longTitle,
       .Id = 601,
       .InUse = {{600,
                  QStringLiteral("/books/") + QString(255, QLatin1Char('x')) + QLatin1Char('/')}},
       .Expected =
           QStringLiteral("/books/") + QString(249, QLatin1Char('x')) + QStringLiteral(" (601)/")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UniqueBookFolder(dest, c.Title, c.Id, c.InUse), c.Expected) << c.Name;
}

// A recorded folder is accepted as it stands or refused, and the one repair is a missing slash at
// the end. "/books/./Emma/" is refused although cleaning it would give a usable path. The root and
// the home folder itself are refused too.
TEST(RestorableBookFolderTest, TakesOnlyFoldersThisProgramCouldHaveMade) {
  // Cleaned so that adding the slash below cannot double it; a doubled slash is refused by itself
  // and would hide whether the home folder is recognised.
  const QString home = QDir::cleanPath(QDir::homePath());
  struct Case {
    QString Recorded;
    QString Expected;  // empty: refused
  };
  const Case cases[] = {
      {.Recorded = QStringLiteral("/books/Emma/"), .Expected = QStringLiteral("/books/Emma/")},
      {.Recorded = QStringLiteral("/books/Emma"), .Expected = QStringLiteral("/books/Emma/")},
      {.Recorded = QStringLiteral("books/Emma/"), .Expected = {}},
      {.Recorded = QStringLiteral("<dummy>"), .Expected = {}},
      {.Recorded = QStringLiteral("/books/../etc/"), .Expected = {}},
      {.Recorded = QStringLiteral("/books/./Emma/"), .Expected = {}},
      {.Recorded = QStringLiteral("/books//Emma/"), .Expected = {}},
      {.Recorded = QStringLiteral("/"), .Expected = {}},
      {.Recorded = home + QLatin1Char('/'), .Expected = {}},
      {.Recorded = QStringLiteral("/books/What?/"), .Expected = {}},
      {.Recorded = QStringLiteral("/books/../"), .Expected = {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RestorableBookFolder(c.Recorded), c.Expected) << c.Recorded.toStdString();
}

// The addresses go in unsorted and come out sorted, so the indexes below follow the plan's order
// and not the argument's. An encoded slash is decoded and then replaced: "..%2F..%2Fescape.ogg"
// becomes the single name ".._.._escape.ogg" and cannot climb out of the folder.
TEST(PlanCatalogueBookTest, FilesInAddressOrderNamedInsideTheFolder) {
  const BookPlan plan = PlanCatalogueBook(
      500, BookFormat::OggVorbis, QStringLiteral("Emma"), QStringLiteral("https://l/emma/"),
      QStringLiteral("/books/Emma/"), 1234,
      {QStringLiteral("http://h/d/emma_2.ogg"), QStringLiteral("http://h/d/Emma_10.ogg"),
       QStringLiteral("http://h/d/..%2F..%2Fescape.ogg")});
  EXPECT_EQ(plan.AudiobookID, 500);
  EXPECT_EQ(plan.FormatID, 3);
  EXPECT_EQ(plan.OverallSize, 1234);
  EXPECT_EQ(plan.DownloadedBytes, 0);
  ASSERT_EQ(plan.Files.size(), 3);
  EXPECT_EQ(plan.Files[0].LocalFile, QStringLiteral("/books/Emma/.._.._escape.ogg"));
  EXPECT_EQ(plan.Files[1].URL, QStringLiteral("http://h/d/Emma_10.ogg"));
  EXPECT_EQ(plan.Files[1].LocalFile, QStringLiteral("/books/Emma/Emma_10.ogg"));
  EXPECT_EQ(plan.Files[2].LocalFile, QStringLiteral("/books/Emma/emma_2.ogg"));
  // No segments yet: a catalogue book starts from nothing, unlike one planned from a record.
  for (const PlannedFile& file : plan.Files) EXPECT_EQ(file.State.Count(), 0);
}

// Builds a record of one file with 120 of 300 bytes fetched; the segment {0, 300, 120} is
// position, size and downloaded, and agrees with the book's totals. The folder and local file are
// stored unchecked, so a test can pass a pair that does not fit. The address ends in emma_1.mp3,
// which is the name planning falls back to.
UnfinishedBook RecordWithFile(const QString& folder, const QString& localFile) {
  UnfinishedBook record;
  record.AudiobookID = 7;
  record.FormatID = 2;
  record.AudiobookTitle = QStringLiteral("Emma");
  record.AudiobookURL = QStringLiteral("https://l/emma/");
  record.AudiobookFolder = folder;
  record.OverallSize = 300;
  record.DownloadedBytes = 120;
  UnfinishedFile file;
  file.FileURL = QStringLiteral("http://h/d/emma_1.mp3");
  file.LocalFile = localFile;
  file.FileSize = 300;
  file.ETag = QStringLiteral("\"e\"");
  file.LastModified = QStringLiteral("Tue, 01 Jan 2019 00:00:00 GMT");
  file.Items = {{0, 300, 120}};
  record.Files = {file};
  return record;
}

// The recorded name survives if its cleaned path lies directly in the book's folder, so
// "./mine.mp3" is kept. A file elsewhere, in a subfolder, or named ".." is replaced by the address
// name, and the rest of the book is still planned.
TEST(PlanRecordedBookTest, ARecordedFileOutsideTheFolderGivesWayToTheAddressName) {
  struct Case {
    QString Recorded;
    QString Planned;
  };
  const Case cases[] = {
      {.Recorded = QStringLiteral("/books/Emma/mine.mp3"),
       .Planned = QStringLiteral("/books/Emma/mine.mp3")},
      {.Recorded = QStringLiteral("/books/Emma/./mine.mp3"),
       .Planned = QStringLiteral("/books/Emma/mine.mp3")},
      {.Recorded = QStringLiteral("/home/u/thesis.odt"),
       .Planned = QStringLiteral("/books/Emma/emma_1.mp3")},
      {.Recorded = QStringLiteral("/books/Emma/sub/x.mp3"),
       .Planned = QStringLiteral("/books/Emma/emma_1.mp3")},
      {.Recorded = QStringLiteral("/books/Emma/.."),
       .Planned = QStringLiteral("/books/Emma/emma_1.mp3")},
      {.Recorded = QStringLiteral("<dummy>"), .Planned = QStringLiteral("/books/Emma/emma_1.mp3")},
  };
  for (const Case& c : cases) {
    const std::optional<BookPlan> plan =
        PlanRecordedBook(RecordWithFile(QStringLiteral("/books/Emma/"), c.Recorded));
    ASSERT_TRUE(plan.has_value());
    ASSERT_EQ(plan->Files.size(), 1);
    EXPECT_EQ(plan->Files[0].LocalFile, c.Planned) << c.Recorded.toStdString();
  }
  // A folder that is refused gives no plan at all, even though the file lies inside it: without a
  // folder there is nowhere to put the address name.
  EXPECT_FALSE(PlanRecordedBook(RecordWithFile(QStringLiteral("relative/Emma/"),
                                               QStringLiteral("relative/Emma/emma_1.mp3"))));
}

// The engine is loaded but not started, so each figure recorded again must have come through the
// plan and the loading. A field dropped on the way would be lost each time the program saves its
// unfinished books.
TEST(BookRecordTest, ARecordLoadedIntoAnEngineIsRecordedAgainUnchanged) {
  const UnfinishedBook record =
      RecordWithFile(QStringLiteral("/books/Emma/"), QStringLiteral("/books/Emma/emma_1.mp3"));
  const std::optional<BookPlan> plan = PlanRecordedBook(record);
  ASSERT_TRUE(plan.has_value());
  DownloadEngine engine;
  LoadBookIntoEngine(*plan, engine);
  ASSERT_EQ(engine.Count(), 1);
  EXPECT_EQ(engine.LocalFolder(), QStringLiteral("/books/Emma/"));
  const UnfinishedBook again = RecordRunningBook(*plan, engine);
  EXPECT_EQ(again.AudiobookID, record.AudiobookID);
  EXPECT_EQ(again.FormatID, record.FormatID);
  EXPECT_EQ(again.AudiobookTitle, record.AudiobookTitle);
  EXPECT_EQ(again.AudiobookURL, record.AudiobookURL);
  EXPECT_EQ(again.AudiobookFolder, record.AudiobookFolder);
  EXPECT_EQ(again.OverallSize, record.OverallSize);
  EXPECT_EQ(again.DownloadedBytes, record.DownloadedBytes);
  ASSERT_EQ(again.Files.size(), 1);
  const UnfinishedFile& file = again.Files[0];
  EXPECT_EQ(file.FileURL, record.Files[0].FileURL);
  EXPECT_EQ(file.LocalFile, record.Files[0].LocalFile);
  EXPECT_EQ(file.FileSize, 300);
  EXPECT_EQ(file.ETag, record.Files[0].ETag);
  EXPECT_EQ(file.LastModified, record.Files[0].LastModified);
  // The segment is what a later run resumes from: 120 of 300 bytes done means going on at byte
  // 120.
  ASSERT_EQ(file.Items.size(), 1);
  EXPECT_EQ(file.Items[0].Position, 0);
  EXPECT_EQ(file.Items[0].Size, 300);
  EXPECT_EQ(file.Items[0].Downloaded, 120);
}

TEST(BookFileNameTest, EachFileOfABookGetsItsOwnSafeName) {
  struct Case {
    const char* Name;
    QStringList Urls;
    QStringList Expected;
  };
  // Names are compared without regard to case, the earlier file keeps its name, and the counter
  // goes before the extension: "ch", "ch (2)", "CH (3)". A name may take 250 bytes, since ".part"
  // adds 5 to reach 255: 246 + 4 for the x's, 123 * 2 + 4 for the é's. A replaced character gives
  // one underscore however many bytes it had. The part name clashes both ways, so "b.ogg" yields
  // to an earlier "b.ogg.part". An address ending in a slash has no last segment and becomes
  // "file".
  const Case cases[] = {
      {.Name = "plain names stay",
       .Urls = {QStringLiteral("http://h/a_1.mp3"), QStringLiteral("http://h/a_2.mp3")},
       .Expected = {QStringLiteral("a_1.mp3"), QStringLiteral("a_2.mp3")}},
      {.Name = "control characters and line separators",
       .Urls = {QStringLiteral("http://h/a%0D%0Ab.mp3"), QStringLiteral("http://h/c%09%7F.mp3"),
                QStringLiteral("http://h/d%E2%80%A8e%C2%85.mp3")},
       .Expected = {QStringLiteral("a__b.mp3"), QStringLiteral("c__.mp3"),
                    QStringLiteral("d_e_.mp3")}},
      {.Name = "the same last segment twice",
       .Urls = {QStringLiteral("http://h/one/ch.mp3"), QStringLiteral("http://h/two/ch.mp3"),
                QStringLiteral("http://h/three/CH.mp3")},
       .Expected = {QStringLiteral("ch.mp3"), QStringLiteral("ch (2).mp3"),
                    QStringLiteral("CH (3).mp3")}},
      {.Name = "the playlist's name",
       .Urls = {QStringLiteral("http://h/Playlist.m3u"), QStringLiteral("http://h/playlist.M3U")},
       .Expected = {QStringLiteral("Playlist (2).m3u"), QStringLiteral("playlist (3).M3U")}},
      // 252 bytes and more leave no room for ".part": cut, the extension kept, never a
      // character split (é is two bytes).
      {.Name = "names too long for the suffix of a file downloading",
       .Urls = {QStringLiteral("http://h/") + QString(252, u'x') + QStringLiteral(".mp3"),
                QStringLiteral("http://h/") + QString(200, QChar(0xE9)) + QStringLiteral(".ogg")},
       .Expected = {QString(246, u'x') + QStringLiteral(".mp3"),
                    QString(123, QChar(0xE9)) + QStringLiteral(".ogg")}},
      {.Name = "a name that is another's unfinished name",
       .Urls = {QStringLiteral("http://h/a.mp3"), QStringLiteral("http://h/a.mp3.part"),
                QStringLiteral("http://h/b.ogg.part"), QStringLiteral("http://h/b.ogg")},
       .Expected = {QStringLiteral("a.mp3"), QStringLiteral("a.mp3 (2).part"),
                    QStringLiteral("b.ogg.part"), QStringLiteral("b (2).ogg")}},
      {.Name = "no extension",
       .Urls = {QStringLiteral("http://h/x/"), QStringLiteral("http://h/y/")},
       .Expected = {QStringLiteral("file"), QStringLiteral("file (2)")}},
  };
  for (const Case& c : cases) {
    QList<PlannedFile> files;
    for (const QString& url : c.Urls)
      files.append({url, QStringLiteral("/books/B/") + BookFileName(url), {}});
    // BookFileName sees one address at a time, so clashes can be settled only here, once the list
    // is complete.
    MakeLocalNamesUnique(files, QStringLiteral("/books/B/"));
    QStringList names;
    // "/books/B/" is 9 characters long, so this leaves the bare file name.
    for (const PlannedFile& file : files) names.append(file.LocalFile.mid(9));
    EXPECT_EQ(names, c.Expected) << c.Name;
  }
}

TEST(PlanRecordedBookTest, RecordedNamesThatClashOrCarryControlCharactersAreMadeSafe) {
  UnfinishedBook record =
      RecordWithFile(QStringLiteral("/books/Emma/"), QStringLiteral("/books/Emma/a\nb.mp3"));
  // A copy of the first file, so the address must change as well: its fallback name would be
  // other.mp3, and "Playlist (2).m3u" below shows that the recorded name was kept and numbered.
  UnfinishedFile second = record.Files[0];
  second.FileURL = QStringLiteral("http://h/d/other.mp3");
  second.LocalFile = QStringLiteral("/books/Emma/Playlist.m3u");
  record.Files.append(second);
  const std::optional<BookPlan> plan = PlanRecordedBook(record);
  ASSERT_TRUE(plan.has_value());
  // A recorded name with a control character is dropped for the address name, not patched with an
  // underscore as a name from an address is.
  EXPECT_EQ(plan->Files[0].LocalFile, QStringLiteral("/books/Emma/emma_1.mp3"));
  EXPECT_EQ(plan->Files[1].LocalFile, QStringLiteral("/books/Emma/Playlist (2).m3u"));
}

}  // namespace
