// Planning a book download: its folder among the books already open, the folders a record may
// name, the files of a catalogue book and of a record, and the record of a running book.
#include "download/book_plan.h"

#include <gtest/gtest.h>

#include <QDir>

#include "download/unfinished_downloads.h"

namespace {

TEST(UniqueBookFolderTest, AnotherBooksFolderMakesTheBookTakeItsIdSuffix) {
  const QString dest = QStringLiteral("/books");
  const QString longTitle(300, QLatin1Char('x'));
  struct Case {
    const char* Name;
    QString Title;
    qint64 Id;
    QList<FolderInUse> InUse;
    QString Expected;
  };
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

TEST(RestorableBookFolderTest, TakesOnlyFoldersThisProgramCouldHaveMade) {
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
  for (const PlannedFile& file : plan.Files) EXPECT_EQ(file.State.Count(), 0);
}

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
  EXPECT_FALSE(PlanRecordedBook(RecordWithFile(QStringLiteral("relative/Emma/"),
                                               QStringLiteral("relative/Emma/emma_1.mp3"))));
}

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
  ASSERT_EQ(file.Items.size(), 1);
  EXPECT_EQ(file.Items[0].Position, 0);
  EXPECT_EQ(file.Items[0].Size, 300);
  EXPECT_EQ(file.Items[0].Downloaded, 120);
}

}  // namespace
