// `talewick-pro --refresh-catalogue` as a process against the replayed services: killed with
// SIGKILL half-way and run again, the catalogue is sound and holds every book once; a refreshed
// book is then found by a word of its title and downloads byte for byte from its addresses.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QMap>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <csignal>

#include "catalogue/book_details.h"
#include "catalogue/catalogue_database.h"
#include "engine/download_engine.h"
#include "refresh/librivox_replay.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"

namespace {

constexpr qint64 kBooks = 240;
constexpr qint64 kFirstId = 30001;

QString Value(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  QString value;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

class RefreshCommandE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    m_replay.DelayMs = 20;
    ASSERT_TRUE(QDir().mkpath(m_sandbox.Path(QStringLiteral("cwd"))));
  }
  void TearDown() override {
    m_replay.ReleaseHeld();
    CloseCatalogueDatabase();
    if (m_program.state() != QProcess::NotRunning) {
      m_program.kill();
      m_program.waitForFinished(10000);
    }
    m_server.Stop();
  }

  void Start() {
    m_program.setProgram(QStringLiteral(TALEWICK_RUNTIME_DIR "/talewick-pro"));
    m_program.setArguments({QStringLiteral("--refresh-catalogue")});
    m_program.setWorkingDirectory(m_sandbox.Path(QStringLiteral("cwd")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("TALEWICK_LIBRIVOX_API_URL"), m_server.Url(QString()));
    env.insert(QStringLiteral("TALEWICK_ARCHIVE_URL"), m_server.Url(QStringLiteral("/")));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    m_program.setProcessEnvironment(env);
    m_program.start();
    ASSERT_TRUE(m_program.waitForStarted(10000));
  }

  QString CataloguePath() const {
    return m_sandbox.AppDataFolder() + QStringLiteral("Mervath.dat");
  }

  TestSandbox m_sandbox;
  QString m_catalogue = BuildCatalogueFixture(m_sandbox.AppDataFolder());
  HttpTestServer m_server;
  LibriVoxReplay m_replay{m_server,
                          LibriVoxReplay::GeneratedBooks(kBooks, kFirstId, 1472688000 + 86400)};
  QProcess m_program;
};

TEST_F(RefreshCommandE2ETest, KilledHalfWayThenRunAgainThenDownloaded) {
  // Half-way: the items after the first half are held unanswered, and the program is killed
  // while it waits for them.
  m_replay.HoldMetadataAfter(int(kBooks / 2));
  Start();
  QDeadlineTimer deadline(120000);
  while (m_replay.HeldCount() == 0 && !deadline.hasExpired() &&
         m_program.state() == QProcess::Running)
    QThread::msleep(20);
  ASSERT_EQ(m_program.state(), QProcess::Running) << m_program.readAll().constData();
  ASSERT_GT(m_replay.HeldCount(), 0) << "the refresh never got half-way";
  ::kill(pid_t(m_program.processId()), SIGKILL);
  ASSERT_TRUE(m_program.waitForFinished(30000));
  m_replay.ReleaseHeld();
  const qint64 written = Value(m_catalogue, "SELECT count(*) FROM Abooks").toLongLong() - 6;
  EXPECT_LT(written, kBooks) << "killed before the end";

  Start();
  ASSERT_TRUE(m_program.waitForFinished(180000));
  const QString output = QString::fromLocal8Bit(m_program.readAll());
  ASSERT_EQ(m_program.exitStatus(), QProcess::NormalExit) << output.toStdString();
  ASSERT_EQ(m_program.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QLatin1String("Asking LibriVox for new books")))
      << output.toStdString();
  // The two books the fixture remembered were asked for by the killed run, so not again today.
  EXPECT_TRUE(output.contains(QStringLiteral("Fetching file lists %1 of %1").arg(kBooks)))
      << output.toStdString();
  EXPECT_TRUE(output.contains(QStringLiteral("%1 books added, 0 updated.").arg(kBooks - written)))
      << output.toStdString();  // the two books the fixture remembered are asked for again
  EXPECT_TRUE(output.contains(QStringLiteral("Books: %1").arg(kBooks + 6))) << output.toStdString();

  EXPECT_EQ(Value(m_catalogue, "PRAGMA integrity_check"), QStringLiteral("ok"));
  EXPECT_EQ(Value(m_catalogue, "SELECT count(*) FROM Abooks").toLongLong(), kBooks + 6);
  EXPECT_EQ(Value(m_catalogue, "SELECT count(*) FROM SearchHelper").toLongLong(), kBooks + 6);
  EXPECT_EQ(Value(m_catalogue, "SELECT count(*) FROM Files WHERE FileAbookID > 30000").toLongLong(),
            kBooks * 12);
  EXPECT_EQ(Value(m_catalogue,
                  "SELECT count(*) FROM (SELECT 1 FROM Files GROUP BY FileURI "
                  "HAVING count(*) > 1)"),
            QStringLiteral("0"));
  EXPECT_EQ(Value(m_catalogue,
                  "SELECT count(*) FROM Files WHERE FileID NOT IN "
                  "(SELECT FileID FROM FileChecksums)"),
            QStringLiteral("0"));

  // Found by a word of its title, and downloaded from the addresses the refresh stored.
  OpenCatalogueDatabase(m_catalogue);
  QList<qint64> found;
  SearchBooks(QStringLiteral("stories 30123"), [&](TSQLiteTable& row) {
    found.append(row.FieldAsInteger(QStringLiteral("AbookID")));
    return true;
  });
  ASSERT_EQ(found, QList<qint64>({30123}));
  const QStringList uris = GetBookFileURIs(30123, 3);
  ASSERT_EQ(uris.size(), 4);
  DownloadEngine engine;
  const QString folder = m_sandbox.Path(QStringLiteral("Books/Stories"));
  engine.SetLocalFolder(folder);
  for (const QString& uri : uris) engine.Add()->SetURL(uri);
  engine.Start();
  QDeadlineTimer downloads(60000);
  while (engine.IsBusy() && !downloads.hasExpired()) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  ASSERT_FALSE(engine.IsBusy());
  const ReplayBook book = LibriVoxReplay::GeneratedBooks(1, 30123, 0).at(0);
  int compared = 0;
  for (const ReplayFile& file : book.Files) {
    if (file.Format != u"Ogg Vorbis") continue;
    EXPECT_EQ(TestSandbox::ReadFile(folder + u'/' + file.Name), LibriVoxReplay::FileContent(file))
        << file.Name.toStdString();
    ++compared;
  }
  EXPECT_EQ(compared, 4);
}

// Books the catalogue knows, in the list among books it does not, all catalogued long ago.
ReplayBook KnownBook(qint64 id) {
  ReplayBook book = LibriVoxReplay::GeneratedBooks(1, id, 2000).at(0);
  book.Title = QStringLiteral("Known %1").arg(id);
  return book;
}

TEST_F(RefreshCommandE2ETest, SweepKilledWhileAPageIsHeldGoesOnWithoutAskingAgain) {
  // Pages of 50: 0 and 50 fillers, 100 holds 47, 52 and 60, 150 (short, the end) 61, 75, 80.
  QList<ReplayBook> books = LibriVoxReplay::GeneratedBooks(120, 1000, 1000);
  for (const qint64 id : {47, 52, 60}) books.append(KnownBook(id));
  books.append(LibriVoxReplay::GeneratedBooks(30, 2000, 1000));
  for (const qint64 id : {61, 75, 80}) books.append(KnownBook(id));
  m_replay.ReplaceBooks(books);
  m_replay.DelayMs = 0;
  m_replay.HeldPages = {100};
  const auto sweepState = [this] {
    return Value(m_catalogue,
                 "SELECT StateValue FROM CatalogueState WHERE StateName = 'details_sweep'");
  };

  Start();
  // Killed once the other pages are stored and the one held is still unanswered.
  QDeadlineTimer deadline(120000);
  while (sweepState() != QLatin1String("limit=50 next=100 done=150 end=200") &&
         !deadline.hasExpired() && m_program.state() == QProcess::Running)
    QThread::msleep(5);
  ASSERT_EQ(sweepState(), QStringLiteral("limit=50 next=100 done=150 end=200"))
      << m_program.readAll().constData();
  ASSERT_EQ(m_replay.HeldCount(), 1);
  ::kill(pid_t(m_program.processId()), SIGKILL);
  ASSERT_TRUE(m_program.waitForFinished(30000));
  m_replay.ReleaseHeld();
  EXPECT_EQ(Value(m_catalogue, "SELECT count(*) FROM BookDetails WHERE FeedFacts = 1"),
            QStringLiteral("3"));

  Start();
  ASSERT_TRUE(m_program.waitForFinished(120000))
      << m_program.readAll().constData() << sweepState().toStdString() << " held "
      << m_replay.HeldCount() << " asked " << m_replay.Targets().size();
  const QString output = QString::fromLocal8Bit(m_program.readAll());
  ASSERT_EQ(m_program.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains(QLatin1String("Details of 3 books stored."))) << output.toStdString();
  EXPECT_EQ(sweepState(), QStringLiteral("done"));
  {
    TSQLiteDatabase db(m_catalogue);
    EXPECT_TRUE(BooksWithoutFeedFacts(db).isEmpty());
    EXPECT_EQ(ReadBookDetails(db, 52)->Sections.size(), 4);
  }
  // Every page once, save the one the killed run never had an answer to.
  QMap<QByteArray, int> asked;
  for (const QByteArray& target : m_replay.Targets())
    if (target.contains("since=0&")) ++asked[target.mid(target.indexOf("offset="))];
  // A page past the end may have been asked once before the end was known.
  EXPECT_LE(asked.take("offset=200"), 1);
  EXPECT_EQ(asked, (QMap<QByteArray, int>{
                       {"offset=0", 1}, {"offset=100", 2}, {"offset=150", 1}, {"offset=50", 1}}));
}

}  // namespace
