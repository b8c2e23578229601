// Tests that a book's download touches only the files it made itself: crafted book folders and
// records (a link where the playlist goes, the user's own copy of a book file, a record that
// claims a user's file, a record that points into a user's folder, a user's own part file) run
// through the real plan, engine and Cancel against a server on 127.0.0.1; every file of the user's
// is byte for byte as it was, and Cancel names what it kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <optional>
#include <ostream>
#include <vector>

#include "app/ini_file.h"
#include "download/book_plan.h"
#include "download/unfinished_downloads.h"
#include "engine/download_engine_harness.h"
#include "support/http_test_server.h"
#include "support/sandbox.h"

namespace {

constexpr qint64 kBookFileSize = 3000;

// One entry the user has in the folder before the download: a file with its bytes, or a link
// (to a file of the user's outside the folder, whose bytes are Content).
struct UserEntry {
  const char* Name;
  QByteArray Content;
  bool Link = false;
};

struct OwnershipCase {
  const char* Name;
  const char* Folder;  // under the sandbox
  std::vector<UserEntry> Before;
  // The record of a.mp3 (the book's first file): its local name in the folder, the recorded
  // size and the segment [position, size, downloaded]; a local name of nullptr: a.mp3 itself.
  const char* RecordedLocalName = nullptr;
  qint64 RecordedSize = 0;
  std::vector<std::array<qint64, 3>> Segments = {};
  bool SecondFileMissing = false;  // b.mp3 answers 404: the book fails and is cancelled
  // What the book ends with, and what Cancel keeps (sorted).
  bool Finishes = false;
  const char* Playlist = nullptr;  // the playlist the finished book wrote (none: it cannot)
  QStringList Kept = {};
};

void PrintTo(const OwnershipCase& c, std::ostream* os) { *os << c.Name; }

const QByteArray kUserBytes = "the user's own bytes\n";

const OwnershipCase kCases[] = {
    // The book fails with the reason (the playlist cannot be written) and is cancelled.
    {.Name = "PlaylistNameIsALinkToAUserFile",
     .Folder = "Books/Twain",
     .Before = {{"Playlist.m3u", kUserBytes, true}},
     .Finishes = true,
     .Playlist = nullptr,
     .Kept = {QStringLiteral("Playlist.m3u")}},
    {.Name = "UsersOwnPlaylistStays",
     .Folder = "Books/Twain",
     .Before = {{"Playlist.m3u", "my order.mp3\r\n"}},
     .Finishes = true,
     .Playlist = "Playlist (2).m3u"},
    {.Name = "UsersOwnCopyOfABookFileIsKeptByCancel",
     .Folder = "Books/Twain",
     .Before = {{"a.mp3", HttpTestServer::MakeContent(kBookFileSize, 1)}},
     .SecondFileMissing = true,
     .Kept = {QStringLiteral("a.mp3")}},
    {.Name = "RecordClaimingAUserFileCompleteProvesNothing",
     .Folder = "Books/Twain",
     .Before = {{"a.mp3", HttpTestServer::MakeContent(kBookFileSize, 77)}},
     .RecordedSize = kBookFileSize,
     .Segments = {{0, kBookFileSize, kBookFileSize}},
     .SecondFileMissing = true,
     .Kept = {QStringLiteral("a.mp3")}},
    {.Name = "RecordPointingIntoAUserFolder",
     .Folder = "any/folder/victim",
     .Before = {{"notes.txt", QByteArray(2000, 'n')}, {"Playlist.m3u", "mine.mp3\r\n"}},
     .RecordedLocalName = "notes.txt",
     .RecordedSize = kBookFileSize,
     .Segments = {{0, 2000, 1000}},
     .Kept = {QStringLiteral("Playlist.m3u"), QStringLiteral("notes.txt")}},
    {.Name = "UsersOwnPartFileIsNeitherCutNorWritten",
     .Folder = "Books/Twain",
     .Before = {{"a.mp3.part", "my notes, not a download\n"}},
     .RecordedSize = kBookFileSize,
     .Segments = {{0, kBookFileSize, 10}},
     .Kept = {QStringLiteral("a.mp3.part")}},
};

class BookFilesOwnershipTest : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(BookFilesOwnershipTest, OnlyTheDownloadsOwnFilesAreTouched) {
  const OwnershipCase& c = GetParam();
  TestSandbox sandbox;
  HttpTestServer server;
  ASSERT_TRUE(server.Start());
  const QByteArray body = HttpTestServer::MakeContent(kBookFileSize, 1);
  server.AddFile("/a.mp3", {.Body = body, .ETag = {}, .LastModified = {}});
  if (!c.SecondFileMissing)
    server.AddFile("/b.mp3",
                   {.Body = HttpTestServer::MakeContent(500, 2), .ETag = {}, .LastModified = {}});

  const QString folder = sandbox.Path(QString::fromLatin1(c.Folder)) + QLatin1Char('/');
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString outside = sandbox.Path(QStringLiteral("home/.bashrc"));
  for (const UserEntry& entry : c.Before) {
    const QString path = folder + QString::fromLatin1(entry.Name);
    if (!entry.Link) {
      TestSandbox::WriteFile(path, entry.Content);
      continue;
    }
    TestSandbox::WriteFile(outside, entry.Content);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(path).constData()), 0);
  }

  UnfinishedBook record;
  record.AudiobookID = 7;
  record.FormatID = 0;
  record.AudiobookTitle = QStringLiteral("Twain");
  record.AudiobookURL = QStringLiteral("https://librivox.org/twain/");
  record.AudiobookFolder = folder;
  UnfinishedFile a;
  a.FileURL = server.Url(QStringLiteral("/a.mp3"));
  a.LocalFile = folder + QString::fromLatin1(c.RecordedLocalName ? c.RecordedLocalName : "a.mp3");
  a.FileSize = c.RecordedSize;
  for (const auto& s : c.Segments) a.Items.append({s[0], s[1], s[2]});
  UnfinishedFile b;
  b.FileURL = server.Url(QStringLiteral("/b.mp3"));
  b.LocalFile = folder + QStringLiteral("b.mp3");
  record.Files = {a, b};
  const std::optional<BookPlan> plan = PlanRecordedBook(record);
  ASSERT_TRUE(plan.has_value());

  DownloadEngine engine;
  LoadBookIntoEngine(*plan, engine);
  engine.SetTryDelay(20);
  engine.SetTimeOut(5000);
  EngineRecorder events(engine);
  engine.Start();
  ASSERT_TRUE(WaitUntilIdle(engine));

  const bool finished =
      events.StatusesOf(0).back() == psSuccess && events.StatusesOf(1).back() == psSuccess;
  ASSERT_EQ(finished, c.Finishes) << events.ErrorTexts().join(u'\n').toStdString();
  QStringList kept;
  if (finished && c.Playlist != nullptr) {
    const QString playlist = WriteFinishedBookPlaylist(plan->AudiobookFolder, engine);
    EXPECT_EQ(playlist, folder + QString::fromLatin1(c.Playlist));
    EXPECT_EQ(TestSandbox::ReadFile(playlist), QByteArray("a.mp3\r\nb.mp3\r\n"));
    EXPECT_EQ(TestSandbox::ReadFile(folder + QStringLiteral("a.mp3")), body);
  } else {
    if (finished)
      EXPECT_THROW(WriteFinishedBookPlaylist(plan->AudiobookFolder, engine), EDownloadEngineError);
    kept = DeleteWrittenBookFiles(engine, plan->AudiobookFolder);
    EXPECT_EQ(kept, c.Kept);
    // Nothing of the download's own is left behind.
    for (int i = 0; i < engine.Count(); ++i) {
      const QString own = engine.Item(i)->LocalFile() + QStringLiteral(".part");
      EXPECT_TRUE(!QFileInfo::exists(own) || c.Kept.contains(QFileInfo(own).fileName()))
          << own.toStdString();
    }
  }
  for (const UserEntry& entry : c.Before) {
    const QString path = folder + QString::fromLatin1(entry.Name);
    EXPECT_EQ(QFileInfo(path).isSymLink(), entry.Link) << entry.Name;
    EXPECT_EQ(TestSandbox::ReadFile(entry.Link ? outside : path), entry.Content) << entry.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(CraftedFoldersAndRecords, BookFilesOwnershipTest,
                         ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OwnershipCase>& info) {
                           return std::string(info.param.Name);
                         });

// The download's own part file, with the mark its record keeps, is continued and then deleted by
// Cancel; the same bytes under a part file the download did not make are left alone.
TEST(BookFilesOwnershipTest, OwnMarkedPartFileIsContinuedAndCancelDeletesIt) {
  TestSandbox sandbox;
  HttpTestServer server;
  ASSERT_TRUE(server.Start());
  const QByteArray body = HttpTestServer::MakeContent(kBookFileSize, 1);
  server.AddFile("/a.mp3", {.Body = body, .ETag = {}, .LastModified = {}});
  const QString folder = sandbox.Path(QStringLiteral("Books/Twain/"));
  const QString part = folder + QStringLiteral("a.mp3.part");
  TestSandbox::WriteFile(part, body.left(1000));

  UnfinishedBook record;
  record.AudiobookTitle = QStringLiteral("Twain");
  record.AudiobookFolder = folder;
  UnfinishedFile a;
  a.FileURL = server.Url(QStringLiteral("/a.mp3"));
  a.LocalFile = folder + QStringLiteral("a.mp3");
  a.FileSize = kBookFileSize;
  a.Items = {{0, kBookFileSize, 1000}};
  a.FileMark = MarkOfFile(part).ToText();
  UnfinishedFile b;  // never answers: the book stays unfinished
  b.FileURL = server.Url(QStringLiteral("/missing.mp3"));
  b.LocalFile = folder + QStringLiteral("b.mp3");
  record.Files = {a, b};
  // What the record keeps is read back as it was written.
  const QString ini = sandbox.Path(QStringLiteral("records.ini"));
  ASSERT_TRUE(SaveUnfinishedDownloadsFile(ini, {record}));
  const QList<UnfinishedBook> read = ReadUnfinishedDownloads(IniFile(ini));
  ASSERT_EQ(read.size(), 1);
  const std::optional<BookPlan> plan = PlanRecordedBook(read[0]);
  ASSERT_TRUE(plan.has_value());

  DownloadEngine engine;
  LoadBookIntoEngine(*plan, engine);
  engine.SetTryDelay(20);
  EngineRecorder events(engine);
  engine.Start();
  ASSERT_TRUE(WaitUntilIdle(engine));
  EXPECT_EQ(events.StatusesOf(0).back(), psSuccess);
  EXPECT_EQ(server.Requests("/a.mp3").front().Header("Range"), QByteArray("bytes=1000-"));
  EXPECT_EQ(TestSandbox::ReadFile(folder + QStringLiteral("a.mp3")), body);
  EXPECT_EQ(WrittenBookFiles(engine), QStringList{folder + QStringLiteral("a.mp3")});
  EXPECT_EQ(DeleteWrittenBookFiles(engine, folder), QStringList());
  EXPECT_FALSE(QFileInfo::exists(folder));
}

}  // namespace
