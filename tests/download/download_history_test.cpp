// The history of finished books and the rows of the list of downloads: a real file beside an
// INI file, real book folders; the retry wait in words.
#include "download/download_history.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "download/download_list.h"
#include "download/download_planning.h"
#include "support/sandbox.h"

namespace {

// Runs the history of finished books against a real file and real folders, then checks the rows
// and texts shown for downloads. Book() makes an entry together with its files, so that tests can
// delete some and see the entry's state change. A second DownloadHistory on the same path plays
// the restarted program, since the file is all the two share. The list tests merge an in-memory
// history with running books and feed the rows to the model; the last test covers the wording of a
// retry.
class DownloadHistoryTest : public ::testing::Test {
 protected:
  QString HistoryPath() const {
    return DownloadHistory::PathBeside(m_sandbox.Path(QStringLiteral("Mervath.ini")));
  }
  // A finished book with its folder and files on disk.
  FinishedBook Book(qint64 id, qint64 format, const QString& title, int minutesAgo) {
    FinishedBook book;
    book.AudiobookID = id;
    book.FormatID = format;
    book.AudiobookTitle = title;
    book.AudiobookURL = QStringLiteral("https://librivox.org/%1/").arg(id);
    // The format is part of the folder name, so two formats of one title do not share files, and
    // deleting one leaves the other whole.
    book.AudiobookFolder = m_sandbox.Path(QStringLiteral("Books/%1 %2/").arg(title).arg(format));
    book.Files = {QStringLiteral("a.mp3"), QStringLiteral("b.mp3")};
    book.Size = 2000;
    // The age sets the place in the list, which is sorted newest first.
    book.FinishedAt = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    QDir().mkpath(book.AudiobookFolder);
    for (const QString& name : book.Files)
      TestSandbox::WriteFile(book.AudiobookFolder + name, QByteArray(1000, 'x'));
    return book;
  }

  TestSandbox m_sandbox;
};

TEST_F(DownloadHistoryTest, FinishedBooksSurviveARestartNewestFirstWithWhatIsOnDisk) {
  const FinishedBook older = Book(10, 1, QStringLiteral("Older"), 60);
  const FinishedBook gone = Book(11, 2, QStringLiteral("Gone"), 30);
  const FinishedBook partly = Book(12, 3, QStringLiteral("Partly"), 20);
  const FinishedBook newest = Book(10, 2, QStringLiteral("Older"), 1);
  {
    DownloadHistory history(HistoryPath());
    history.Load();
    EXPECT_TRUE(history.Books().isEmpty());
    // Added from oldest to newest, so the reloaded list runs the other way: newest, partly, gone,
    // older.
    for (const FinishedBook& book : {older, gone, partly, newest}) ASSERT_TRUE(history.Add(book));
  }
  EXPECT_EQ(HistoryPath(), m_sandbox.Path(QStringLiteral("Downloads.json")));
  // The disk is changed after the entries were saved, so the states below must come from looking
  // at the folders and not from the file.
  QDir(gone.AudiobookFolder).removeRecursively();
  QFile::remove(partly.AudiobookFolder + QStringLiteral("b.mp3"));

  DownloadHistory restarted(HistoryPath());
  restarted.Load();
  ASSERT_EQ(restarted.Books().size(), 4);
  EXPECT_EQ(restarted.Books()[0], newest);
  EXPECT_EQ(restarted.Books()[3], older);
  EXPECT_EQ(restarted.OnDisk(0), BookOnDisk::Complete);
  EXPECT_EQ(restarted.OnDisk(1), BookOnDisk::FilesMissing);
  EXPECT_EQ(restarted.OnDisk(2), BookOnDisk::FolderGone);

  // Book 10 is whole in both MP3 formats; book 12 is there in part; book 11 is not there.
  EXPECT_EQ(restarted.FormatsOnDisk(10), (QList<FormatOnDisk>{{1, true}, {2, true}}));
  EXPECT_EQ(restarted.FormatsOnDisk(12), (QList<FormatOnDisk>{{3, false}}));
  EXPECT_TRUE(restarted.FormatsOnDisk(11).isEmpty());
  // A format being fetched again, or kept unfinished, counts as not complete.
  restarted.SetUnfinished({{10, 1}, {99, 3}});
  // Format 1 still has its files, but being unfinished overrides what is on disk; format 2 of the
  // same book is not affected.
  EXPECT_EQ(restarted.FormatsOnDisk(10), (QList<FormatOnDisk>{{1, false}, {2, true}}));
  // Book 99 has no entry in the history: being unfinished is enough to list it, as incomplete.
  EXPECT_EQ(restarted.FormatsOnDisk(99), (QList<FormatOnDisk>{{3, false}}));

  // Done again: one entry, the newest; removed: gone from the file, its files kept.
  FinishedBook doneAgain = older;
  doneAgain.FinishedAt = QDateTime::currentDateTimeUtc();
  ASSERT_TRUE(restarted.Add(doneAgain));
  ASSERT_TRUE(restarted.Remove(12, 3));
  DownloadHistory again(HistoryPath());
  again.Load();
  // Four entries, less the removed one. The repeat of book 10 in format 1 replaced its old entry,
  // because id and format together identify one; format 2 of that book remains.
  ASSERT_EQ(again.Books().size(), 3);
  EXPECT_EQ(again.Books()[0].AudiobookID, 10);
  EXPECT_EQ(again.Books()[0].FormatID, 1);
  EXPECT_TRUE(QFileInfo::exists(partly.AudiobookFolder + QStringLiteral("a.mp3")));
}

TEST_F(DownloadHistoryTest, ADamagedFileGivesWhatMakesSenseAndIsReplacedOnlyByAChange) {
  const FinishedBook good = Book(20, 1, QStringLiteral("Good"), 5);
  {
    DownloadHistory history(HistoryPath());
    ASSERT_TRUE(history.Add(good));
  }
  // Starts from what the history itself saved, so the good entry has the real layout and the bad
  // ones are the only difference.
  QByteArray json = TestSandbox::ReadFile(HistoryPath());
  // Entries that would lead outside their folder, or make no sense, are skipped.
  const QByteArray bad[] = {
      R"({"id":21,"format":1,"title":"Escape","folder":"/tmp/x/","files":["../../.bashrc"]})",
      R"({"id":22,"format":1,"title":"Relative","folder":"books/x/","files":["a.mp3"]})",
      R"({"id":23,"format":7,"title":"No format","folder":"/tmp/y/","files":[]})",
      R"({"id":24,"format":1,"title":"","folder":"/tmp/z/","files":[]})",
      R"("not an object")",
  };
  // Puts each entry at the front of the array with a comma, which keeps the JSON valid with the
  // good entry last. The search text must match the saved spacing after the key, or nothing is
  // inserted.
  for (const QByteArray& entry : bad) json.replace("\"books\": [", "\"books\": [" + entry + ",");
  TestSandbox::WriteFile(HistoryPath(), json);
  DownloadHistory history(HistoryPath());
  history.Load();
  ASSERT_EQ(history.Books().size(), 1);
  EXPECT_EQ(history.Books()[0], good);

  // Not JSON at all: an empty history, and the file stays as it is until a change.
  TestSandbox::WriteFile(HistoryPath(), "garbage\x01\x02");
  // Loading again on the same object replaces its books, so the good entry from the load before
  // must not linger.
  history.Load();
  EXPECT_TRUE(history.Books().isEmpty());
  EXPECT_EQ(TestSandbox::ReadFile(HistoryPath()), QByteArray("garbage\x01\x02"));
  ASSERT_TRUE(history.Add(good));
  history.Load();
  EXPECT_EQ(history.Books().size(), 1);
}

TEST(DownloadListTest, RunningBooksComeFirstAndAHistoryEntryGivesWayToItsRunningBook) {
  TestSandbox sandbox;
  DownloadHistory history;  // in memory
  FinishedBook finished;
  finished.AudiobookID = 1;
  finished.FormatID = 1;
  finished.AudiobookTitle = QStringLiteral("Finished Earlier");
  // This folder is never created, which is why the finished row below reads FolderGone.
  finished.AudiobookFolder = sandbox.Path(QStringLiteral("nowhere/"));
  finished.FinishedAt = QDateTime::currentDateTimeUtc();
  history.Add(finished);
  FinishedBook again = finished;
  again.AudiobookID = 2;
  again.AudiobookTitle = QStringLiteral("Fetched Again");
  history.Add(again);

  DownloadRow running;
  running.AudiobookID = 2;
  running.FormatID = 1;
  running.Title = QStringLiteral("Fetched Again");
  running.State = RowState::Downloading;
  running.Running = true;
  // Two history entries and one running book give two rows: book 2 in format 1 is in both, and the
  // running row wins.
  const QList<DownloadRow> rows = MergeRows({running}, history);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].Running);
  EXPECT_EQ(rows[1].Title, QStringLiteral("Finished Earlier"));
  EXPECT_EQ(rows[1].State, RowState::FolderGone);
  EXPECT_EQ(rows[1].StateText, QStringLiteral("Finished \u2013 its folder is no longer there"));

  // The model keeps the row order (and so a view's selection) while only the figures change.
  DownloadListModel model;
  // The first filling happens before the spies exist, so the counts below belong to the later
  // calls alone.
  model.SetRows(rows);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  QList<DownloadRow> later = rows;
  later[0].Downloaded = 500;
  later[0].Size = 1000;
  later[0].Rate = 2048;
  // The same books in the same order: the model reports changed data once, whereas a reset would
  // make a view lose its selection.
  model.SetRows(later);
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(changes.size(), 1);
  const auto cell = [&model](int column) { return model.data(model.index(0, column)).toString(); };
  EXPECT_EQ(cell(DownloadListModel::ProgressColumn), QStringLiteral("50%"));
  EXPECT_EQ(model.data(model.index(0, DownloadListModel::ProgressColumn),
                       DownloadListModel::ProgressRole),
            500);
  EXPECT_EQ(cell(DownloadListModel::SizeColumn), QStringLiteral("500 bytes / 1000 bytes"));
  EXPECT_EQ(cell(DownloadListModel::SpeedColumn), QStringLiteral("2.00 KB/s"));
  EXPECT_EQ(cell(DownloadListModel::FormatColumn), QStringLiteral("MP3 @ 64 kbps"));
  // A row has gone, so this time the model resets.
  model.SetRows({later[1]});
  EXPECT_EQ(resets.size(), 1);
}

TEST(DownloadListTest, TheStateOfARunningBook) {
  struct Case {
    TDownloadState state;
    bool pausedByUser;
    bool waiting;
    RowState row;
  };
  // dsDownloading alone gives three different rows: the user's pause and the wait for a retry each
  // override it. dsPaused reads as paused without the user's flag.
  const Case cases[] = {
      {dsUnknown, false, false, RowState::Starting},
      {dsDownloading, false, false, RowState::Downloading},
      {dsDownloading, false, true, RowState::Retrying},
      {dsDownloading, true, false, RowState::Paused},  // winding down after Pause
      {dsPaused, false, false, RowState::Paused},
      {dsError, false, false, RowState::Failed},
      {dsFinished, false, false, RowState::Finished},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunningRowState(c.state, c.pausedByUser, c.waiting), c.row) << int(c.state);
}

TEST(RetryWaitTextTest, SaysWhyWhenAndWhichTry) {
  struct Case {
    QString errorText;
    int errorCode;
    qint64 dueMs;
    int nextTry;
    const char* text;
  };
  // The wait is rounded up to whole seconds, so 19500 ms reads 20 s and 900 ms reads 1 s, while 0
  // reads "now". An empty error text falls back to a general sentence.
  const Case cases[] = {
      {QStringLiteral("Failed to connect to 127.0.0.1 port 9: Couldn't connect to server"), 7,
       19'500, 3, "Cannot reach the server \u2014 trying again in 20 s (try 3 of 10)"},
      {QStringLiteral("HTTP 503"), 503, 5'000, 2,
       "The server is not answering properly (HTTP 503) \u2014 trying again in 5 s (try 2 of 10)"},
      {QStringLiteral("No data received for 30000 ms"), 28, 900, 10,
       "The server stopped answering \u2014 trying again in 1 s (try 10 of 10)"},
      {QStringLiteral("Connection reset by peer"), 56, 0, 4,
       "The connection to the server broke off \u2014 trying again now (try 4 of 10)"},
      {QString(), 0, 10'000, 2, "The last try failed \u2014 trying again in 10 s (try 2 of 10)"},
  };
  for (const Case& c : cases) {
    RetryWait wait;
    wait.ErrorText = c.errorText;
    wait.ErrorCode = c.errorCode;
    wait.NextTry = c.nextTry;
    wait.TryCount = 10;
    // The countdown starts here, so the text made below already sees slightly less than dueMs.
    wait.Due = QDeadlineTimer(c.dueMs);
    // A slow machine may take a moment: the seconds are rounded up, so they can only fall by one.
    const QString text = RetryWaitText(wait);
    const QString expected = QString::fromUtf8(c.text);
    // One second less is accepted just for whole seconds: 5000 ms may read 5 s or 4 s. 19500 ms
    // has half a second to spare before its text would change, and 0 cannot fall further.
    EXPECT_TRUE(text == expected ||
                (c.dueMs % 1000 == 0 && c.dueMs > 0 &&
                 text == QString(expected).replace(
                             QString::number(c.dueMs / 1000) + QLatin1String(" s"),
                             QString::number(c.dueMs / 1000 - 1) + QLatin1String(" s"))))
        << text.toStdString();
  }
}

}  // namespace
