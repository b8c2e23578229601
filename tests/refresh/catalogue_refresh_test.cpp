// The catalogue refresh against the replayed services: new books in both shapes of the list,
// the error page, the end, 429/503 with Retry-After, items that are missing or not ready, file
// lists with text sizes and missing sizes and checksums, a title that collides, unusable facts;
// then what a second run adds, and that no run duplicates anything.
#include "refresh/catalogue_refresh.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMap>

#include "app/data_folder_lock.h"
#include "catalogue/book_details.h"
#include "catalogue/catalogue_database.h"
#include "catalogue/catalogue_version.h"
#include "catalogue/file_checksum.h"
#include "download/download_planning.h"
#include "refresh/librivox_replay.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"

namespace {

constexpr qint64 kSince = kBuiltInSourceCurrentUntil;

// Every row of a statement on the file, columns joined with '|'.
QStringList Rows(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
  QStringList rows;
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    QStringList columns;
    for (int i = 0; i < sqlite3_column_count(statement); ++i)
      columns.append(
          QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))));
    rows.append(columns.join(QLatin1Char('|')));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}
QString Value(const QString& path, const char* sql) { return Rows(path, sql).value(0); }

ReplayBook Book(qint64 id, const QString& title, const QString& first, const QString& last) {
  ReplayBook book;
  book.Id = id;
  book.Title = title;
  book.Authors = {{first, last}};
  book.ArchiveId = QStringLiteral("item_%1_librivox").arg(id);
  book.Catalogued = kSince + id;
  for (int s = 1; s <= 2; ++s) {
    const QString stem = QStringLiteral("part%1_%2").arg(id).arg(s);
    book.Files.append({stem + QStringLiteral("_64kb.mp3"), QStringLiteral("64Kbps MP3"), 3000 + s});
    book.Files.append({stem + QStringLiteral(".mp3"), QStringLiteral("128Kbps MP3"), 6000 + s});
    book.Files.append({stem + QStringLiteral(".ogg"), QStringLiteral("Ogg Vorbis"), 4000 + s});
    book.Files.append({stem + QStringLiteral("_vbr.mp3"), QStringLiteral("VBR MP3"), 5000 + s});
  }
  return book;
}

// The replayed list: ids 101 to 110, one case each.
QList<ReplayBook> ReplayedBooks() {
  ReplayBook island = Book(101, QStringLiteral("Mysterious Island"), QStringLiteral("Jules"),
                           QStringLiteral("Verne"));
  ReplayBook german = Book(102, QStringLiteral("Schimmelreiter"), QStringLiteral("Theodor"),
                           QStringLiteral("Storm"));
  german.Language = QStringLiteral("German");
  const ReplayBook collides = Book(103, QStringLiteral("The Count of Monte Cristo"),
                                   QStringLiteral("Alexandre"), QStringLiteral("Dumas"));
  ReplayBook unfinished =
      Book(104, QStringLiteral("Unfinished Work"), QString(), QStringLiteral("X"));
  unfinished.Unfinished = true;
  ReplayBook notReady =
      Book(105, QStringLiteral("Not Derived Yet"), QString(), QStringLiteral("Y"));
  notReady.Files.erase(std::remove_if(notReady.Files.begin(), notReady.Files.end(),
                                      [](const ReplayFile& f) { return f.Format != u"VBR MP3"; }),
                       notReady.Files.end());
  ReplayBook missing = Book(106, QStringLiteral("Missing Item"), QString(), QStringLiteral("Z"));
  missing.What = ReplayBook::Item::NotFound;
  ReplayBook unknownSize =
      Book(107, QStringLiteral("Sizes Unknown"), QStringLiteral("Ann"), QStringLiteral("Other"));
  unknownSize.Files[1].Size.reset();
  unknownSize.Files[2].WithMd5 = false;
  const ReplayBook initials = Book(108, QStringLiteral("Man Who Was Thursday"),
                                   QStringLiteral("G. K."), QStringLiteral("Chesterton"));
  ReplayBook control = Book(109, QStringLiteral("Bell\x07Title"), QString(), QStringLiteral("Q"));
  ReplayBook escaping = Book(110, QStringLiteral("Escaping Names"), QString(), QStringLiteral("R"));
  escaping.Files[0].Name = QStringLiteral("../up.mp3");
  escaping.Files[0].Format = QStringLiteral("64Kbps MP3");
  return {island,  german,      collides, unfinished, notReady,
          missing, unknownSize, initials, control,    escaping};
}

// The first entry of a recorded answer of LibriVox's list, as it stands.
QByteArray RecordedEntry(const char* name) {
  QFile file(QStringLiteral(TALEWICK_FIXTURES_DIR "/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  const QJsonValue books =
      QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("books"));
  const QJsonObject entry =
      books.isArray() ? books.toArray().at(0).toObject() : books.toObject().begin()->toObject();
  return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

// A book of the list whose entry is given as it stands, with the files of Book().
ReplayBook BookWithEntry(qint64 id, const QString& archiveId, const QByteArray& entry) {
  ReplayBook book = Book(id, QStringLiteral("Entry %1").arg(id), QString(), QStringLiteral("E"));
  book.ArchiveId = archiveId;
  book.Entry = entry;
  return book;
}

// The facts stored for a book of the catalogue file.
BookDetails StoredDetails(const QString& path, qint64 id) {
  TSQLiteDatabase db(path);
  return ReadBookDetails(db, id).value_or(BookDetails());
}

class CatalogueRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    m_options.LibriVoxBase = m_server.Url(QString());
    m_options.ArchiveBase = m_server.Url(QString());
    m_options.PageSize = 3;
    m_options.BatchSize = 4;
    m_options.RetryDelayMs = 10;
    m_options.Notice = [this](const QString& notice) { m_notices.append(notice); };
    m_options.Progress = [this](const RefreshProgress& progress) {
      m_phases.append(RefreshPhaseText(progress));
    };
  }
  void TearDown() override {
    CloseCatalogueDatabase();
    m_server.Stop();
  }

  RefreshSummary Refresh() { return RefreshCatalogue(m_path, m_options, m_cancel); }
  qint64 Count(const char* sql) const { return Value(m_path, sql).toLongLong(); }

  TestSandbox m_sandbox;
  QString m_path = BuildCatalogueFixture(m_sandbox.Root());
  HttpTestServer m_server;
  LibriVoxReplay m_replay{m_server, ReplayedBooks()};
  CatalogueRefreshOptions m_options;
  std::atomic<bool> m_cancel{false};
  QStringList m_notices;
  QStringList m_phases;
};

TEST_F(CatalogueRefreshTest, FirstRefreshAddsWholeBooks) {
  m_replay.DelayMs = 20;
  m_replay.HtmlErrorPages = {3};
  m_replay.TooManyRequestsPages = {6};
  m_replay.TooManyRequestsItems = {QStringLiteral("item_101_librivox")};
  m_replay.ServiceUnavailableItems = {QStringLiteral("item_102_librivox")};
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  const RefreshSummary summary = Refresh();
  EXPECT_EQ(summary.Added, 5);  // 101, 102, 103, 107, 108
  EXPECT_EQ(summary.Updated, 0);
  // 105 (no formats yet), 106 (no such item), and the fixture's 47 and 61 that the builder
  // remembered (a file of unknown size, no files), whose items the replay does not know.
  EXPECT_EQ(summary.Pending, 4);
  EXPECT_EQ(summary.Skipped, 2);  // 109 (control character), 110 (a name with "/")
  EXPECT_EQ(summary.Books, 6 + 5);
  EXPECT_FALSE(summary.Cancelled);
  EXPECT_EQ(m_notices.size(), 2) << m_notices.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(m_phases.contains(QStringLiteral("Asking LibriVox for new books")));
  EXPECT_TRUE(m_phases.contains(QStringLiteral("Fetching file lists 11 of 11")));

  EXPECT_EQ(Value(m_path, "PRAGMA integrity_check"), QStringLiteral("ok"));
  EXPECT_EQ(
      Rows(m_path,
           "SELECT AbookID || ' ' || AbookTitle || ' ' || AbookURL FROM Abooks "
           "WHERE AbookID > 100"),
      QStringList({
          QStringLiteral("101 Verne, Jules. \"Mysterious Island\" "
                         "https://librivox.org/mysterious-island/"),
          QString::fromUtf8("102 [German] Storm, Theodor. \"Schimmelreiter\" "
                            "https://librivox.org/schimmelreiter/"),
          QStringLiteral("103 Dumas, Alexandre. \"Count of Monte Cristo (version 2), The\" "
                         "https://librivox.org/the-count-of-monte-cristo/"),
          QStringLiteral("107 Other, Ann. \"Sizes Unknown\" https://librivox.org/sizes-unknown/"),
          QStringLiteral("108 Chesterton, G. K. \"Man Who Was Thursday\" "
                         "https://librivox.org/man-who-was-thursday/"),
      }));
  // The full-text table mirrors the books, one row each.
  EXPECT_EQ(Count("SELECT count(*) FROM SearchHelper"), Count("SELECT count(*) FROM Abooks"));
  EXPECT_EQ(Count("SELECT count(*) FROM Files WHERE FileAbookID > 100"), 5 * 6);
  EXPECT_EQ(Count("SELECT count(*) FROM FileChecksums"), Count("SELECT count(*) FROM Files"));
  const QByteArray sizes = QByteArray("SELECT FileSize, coalesce(") + kSourceSizeColumn +
                           ", 'null'), MD5 IS NULL FROM Files JOIN FileChecksums USING (FileID) "
                           "WHERE FileAbookID = 107 AND FileFormatID IN (2, 3) ORDER BY FileID";
  EXPECT_EQ(Rows(m_path, sizes.constData()),
            QStringList({QStringLiteral("0|null|0"), QStringLiteral("4001|4001|1"),
                         QStringLiteral("6002|6002|0"), QStringLiteral("4002|4002|0")}));
  EXPECT_EQ(
      Value(m_path,
            "SELECT typeof(MD5) || ' ' || lower(hex(MD5)) FROM Files JOIN FileChecksums "
            "USING (FileID) WHERE FileURI LIKE '%part101_1.ogg'"),
      QStringLiteral("blob ") +
          QString::fromLatin1(QCryptographicHash::hash(
                                  LibriVoxReplay::FileContent({QStringLiteral("part101_1.ogg"),
                                                               QStringLiteral("Ogg Vorbis"), 4001}),
                                  QCryptographicHash::Md5)
                                  .toHex()));
  EXPECT_EQ(Rows(m_path, "SELECT AbookID FROM PendingBooks WHERE AbookID > 100"),
            QStringList({QStringLiteral("105"), QStringLiteral("106"), QStringLiteral("107")}));
  const qint64 until = Count(
      "SELECT StateValue FROM CatalogueState WHERE StateName = "
      "'current_until'");
  EXPECT_GE(until, before - 3600);
  EXPECT_LE(until, QDateTime::currentSecsSinceEpoch());

  // The program's own queries find the new books as they find the built-in ones.
  OpenCatalogueDatabase(m_path);
  QList<qint64> found;
  SearchBooks(QStringLiteral("thursday"), [&](TSQLiteTable& row) {
    found.append(row.FieldAsInteger(QStringLiteral("AbookID")));
    return true;
  });
  EXPECT_EQ(found, QList<qint64>({108}));
  EXPECT_EQ(GetBookFileURIs(101, 1),
            QStringList(
                {m_server.Url(QStringLiteral("/download/item_101_librivox/part101_1_64kb.mp3")),
                 m_server.Url(QStringLiteral("/download/item_101_librivox/part101_2_64kb.mp3"))}));
  EXPECT_EQ(GetBookFormatSize(101, 2), 6001 + 6002);

  // A good citizen: one agent naming the program, at most four requests at once, and every
  // address asked once, save those whose first answer asked to come back.
  EXPECT_EQ(
      m_replay.UserAgents(),
      QSet<QByteArray>({QByteArray("Talewick Pro/" TALEWICK_VERSION " (catalogue refresh)")}));
  EXPECT_LE(m_replay.MaxInFlight(), 4);
  EXPECT_GE(m_replay.MaxInFlight(), 2);
  QMap<QByteArray, int> asked;
  for (const QByteArray& target : m_replay.Targets()) ++asked[target];
  QStringList twice;
  for (auto it = asked.begin(); it != asked.end(); ++it) {
    EXPECT_LE(it.value(), 2) << it.key().constData();
    if (it.value() == 2) twice.append(QString::fromLatin1(it.key()));
  }
  EXPECT_EQ(twice.size(), 4) << twice.join(QLatin1Char(' ')).toStdString();
}

TEST_F(CatalogueRefreshTest, LaterRefreshesAskAgainAndNeverDuplicate) {
  ASSERT_EQ(Refresh().Added, 5);
  const QStringList booksBefore = Rows(m_path, "SELECT AbookID, AbookTitle FROM Abooks");
  const QString docid107 = Value(m_path, "SELECT docid FROM SearchHelper WHERE AbookID = 107");

  // The item that was not ready has its formats now; the unknown size is known.
  QList<ReplayBook> books = ReplayedBooks();
  books[4] = Book(105, QStringLiteral("Not Derived Yet"), QString(), QStringLiteral("Y"));
  books[6] =
      Book(107, QStringLiteral("Sizes Unknown"), QStringLiteral("Ann"), QStringLiteral("Other"));
  m_replay.ReplaceBooks(books);
  m_options.PendingIntervalSeconds = -10;  // ask the remembered books again at once
  const RefreshSummary second = Refresh();
  EXPECT_EQ(second.Added, 1);    // 105
  EXPECT_EQ(second.Updated, 1);  // 107 with all its sizes
  EXPECT_EQ(second.Pending, 3);  // 106, and the fixture's 47 and 61
  EXPECT_EQ(Rows(m_path, "SELECT AbookID FROM PendingBooks WHERE AbookID > 100"),
            QStringList(QStringLiteral("106")));
  EXPECT_EQ(Value(m_path, "SELECT docid FROM SearchHelper WHERE AbookID = 107"), docid107)
      << "an updated book keeps its place in the full-text table";
  EXPECT_EQ(Count("SELECT count(*) FROM Files WHERE FileAbookID = 107 AND FileSize = 0"), 0);
  // Added from what was remembered of it, with the facts the list gave when it was not ready.
  EXPECT_TRUE(StoredDetails(m_path, 105).FeedFacts);
  EXPECT_EQ(StoredDetails(m_path, 105).Sections.size(), 4);

  // From the very beginning again: everything is listed again and nothing is added twice.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(m_path.toUtf8().constData(), &db), SQLITE_OK);
  sqlite3_exec(db, "UPDATE CatalogueState SET StateValue = '1472688000'", nullptr, nullptr,
               nullptr);
  sqlite3_close(db);
  const RefreshSummary third = Refresh();
  EXPECT_EQ(third.Added, 0);
  EXPECT_EQ(third.Updated, 0);
  EXPECT_EQ(third.Unchanged, 6);
  EXPECT_EQ(Count("SELECT count(*) FROM Abooks"), booksBefore.size() + 1);
  EXPECT_EQ(Count("SELECT count(*) FROM SearchHelper"), Count("SELECT count(*) FROM Abooks"));
  EXPECT_EQ(Count("SELECT count(*) FROM (SELECT FileURI FROM Files GROUP BY FileURI, "
                  "FileAbookID HAVING count(*) > 1)"),
            0);
  EXPECT_EQ(Value(m_path, "PRAGMA integrity_check"), QStringLiteral("ok"));
}

// A catalogue written by an older program keeps its MD5s as text and every listed size: they are
// read as they are, the books whose listing has not changed keep their rows, and a changed book
// is written anew.
TEST_F(CatalogueRefreshTest, ChecksumsKeptAsTextAreReadAndKept) {
  ASSERT_EQ(Refresh().Added, 5);
  UseOlderChecksumRows(m_path);
  const char* const textRows =
      "SELECT FileID || ' ' || MD5 FROM Files JOIN FileChecksums USING (FileID) "
      "WHERE FileAbookID <> 107 AND typeof(MD5) = 'text' ORDER BY FileID";
  const QStringList kept = Rows(m_path, textRows);
  ASSERT_EQ(kept.size(), 4 * 6);

  QList<ReplayBook> books = ReplayedBooks();
  books[6] =
      Book(107, QStringLiteral("Sizes Unknown"), QStringLiteral("Ann"), QStringLiteral("Other"));
  m_replay.ReplaceBooks(books);
  ExecuteOnCatalogue(m_path, QStringLiteral("UPDATE CatalogueState SET StateValue = '1472688000'"));
  const RefreshSummary again = Refresh();
  EXPECT_EQ(again.Updated, 1);  // 107, now with every size and MD5
  EXPECT_EQ(again.Unchanged, 4);
  EXPECT_EQ(Rows(m_path, textRows), kept);
  EXPECT_EQ(Rows(m_path,
                 "SELECT DISTINCT typeof(MD5) FROM Files JOIN FileChecksums USING (FileID) "
                 "WHERE FileAbookID = 107"),
            QStringList(QStringLiteral("blob")));

  OpenCatalogueDatabase(m_path);
  for (const qint64 id : {101, 107}) {
    const QString name = QStringLiteral("part%1_1.ogg").arg(id);
    const QByteArray content =
        LibriVoxReplay::FileContent({name, QStringLiteral("Ogg Vorbis"), 4001});
    EXPECT_EQ(
        GetBookFileChecks(id, 3).value(0).MD5,
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()))
        << id;
  }
}

TEST_F(CatalogueRefreshTest, FailuresAndCancel) {
  // A list that never stops being an error page fails with a clear reason, and the catalogue
  // keeps its time.
  m_replay.HtmlErrorPages = {0};
  m_options.Tries = 1;
  try {
    Refresh();
    ADD_FAILURE() << "an error page was taken for the list";
  } catch (const RefreshError& error) {
    EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String("error page")))
        << error.what();
  }
  EXPECT_EQ(Count("SELECT count(*) FROM Abooks"), 6);
  EXPECT_EQ(Value(m_path, "SELECT StateValue FROM CatalogueState"), QStringLiteral("1472688000"));

  // Another refresh of the same file is refused.
  {
    DataFolderLock other;
    ASSERT_EQ(other.TryAcquireFile(m_path + QStringLiteral(".refresh-lock")),
              DataFolderLock::Result::Acquired);
    EXPECT_THROW(Refresh(), RefreshError);
  }

  // A cancel while the file lists come ends early; the time stays, so a later run asks again.
  m_options.Tries = 5;
  m_options.Progress = [this](const RefreshProgress& progress) {
    if (progress.What == RefreshProgress::Phase::FetchingFiles) m_cancel.store(true);
  };
  const RefreshSummary cancelled = Refresh();
  EXPECT_TRUE(cancelled.Cancelled);
  EXPECT_LT(cancelled.Added, 5);
  EXPECT_EQ(Value(m_path, "SELECT StateValue FROM CatalogueState"), QStringLiteral("1472688000"));
  EXPECT_EQ(Value(m_path, "PRAGMA integrity_check"), QStringLiteral("ok"));

  // A missing catalogue file is not created.
  EXPECT_THROW(RefreshCatalogue(m_sandbox.Path(QStringLiteral("none.dat")), m_options, m_cancel),
               RefreshError);
  EXPECT_FALSE(QFile::exists(m_sandbox.Path(QStringLiteral("none.dat"))));
}

// A FIFO where the refresh's lock goes, an answer slower than its time limit and a list of new
// books that does not end each end the refresh with a clear reason instead of holding it.
TEST_F(CatalogueRefreshTest, NoWaitHoldsTheRefresh) {
  const auto expectRefusal = [this](const char* reason) {
    try {
      Refresh();
      ADD_FAILURE() << "no refusal for: " << reason;
    } catch (const RefreshError& error) {
      EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QLatin1String(reason))) << error.what();
    }
  };
  const QString lock = m_path + QStringLiteral(".refresh-lock");
  ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
  expectRefusal("is not a regular file");
  ASSERT_TRUE(QFile::remove(lock));

  m_options.Tries = 1;
  m_options.AnswerTimeMs = 300;
  m_replay.DelayMs = 2000;
  expectRefusal("no whole answer within 0.3 s");
  m_replay.DelayMs = 0;

  // A redirect to a file: address is final; asking again cannot help.
  {
    HttpTestServer redirecting;
    ASSERT_TRUE(redirecting.Start());
    redirecting.SetResponder([](const HttpLoggedRequest&) -> std::optional<HttpTestReply> {
      return HttpTestReply{302, {"Location: file:///etc/passwd"}, {}, 0};
    });
    m_options.Tries = 5;
    m_options.LibriVoxBase = redirecting.Url(QString());
    expectRefusal("could not be read");
    EXPECT_EQ(redirecting.Requests().size(), 1u);
    m_options.LibriVoxBase = m_server.Url(QString());
  }

  m_options.AnswerTimeMs = 120000;
  m_options.MaxListedBooks = 4;  // the replay lists ten, three to a page
  expectRefusal("does not end (more than 4 books)");
  EXPECT_EQ(Value(m_path, "SELECT StateValue FROM CatalogueState"), QStringLiteral("1472688000"));
}

// Facts that would harm the program later: titles that differ only in characters a folder name
// cannot hold (they would share one download folder), a size near 2^63 (the book's sizes would
// overflow when added up) and bidirectional or line-separator controls in a title.
TEST_F(CatalogueRefreshTest, FactsThatWouldHarmLaterAreMendedOrLeftOut) {
  ReplayBook twinColon =
      Book(9001, QStringLiteral("Twin: One?"), QStringLiteral("Ann"), QStringLiteral("Able"));
  ReplayBook twinStar =
      Book(9002, QStringLiteral("Twin* One/"), QStringLiteral("Ann"), QStringLiteral("Able"));
  ReplayBook huge =
      Book(9003, QStringLiteral("Huge"), QStringLiteral("Ann"), QStringLiteral("Able"));
  huge.Files[0].Size = Q_INT64_C(9223372036854775000);
  ReplayBook bidi = Book(9004, QStringLiteral("Left\u202Etfel\u2028Two"), QStringLiteral("Ann"),
                         QStringLiteral("Able"));
  m_replay.ReplaceBooks({twinColon, twinStar, huge, bidi});
  const RefreshSummary summary = Refresh();
  EXPECT_EQ(summary.Added, 3);
  EXPECT_EQ(summary.Skipped, 1);
  EXPECT_EQ(Count("SELECT count(*) FROM Abooks WHERE AbookID = 9003"), 0);
  const QStringList titles =
      Rows(m_path,
           "SELECT AbookTitle FROM Abooks WHERE AbookID IN (9001, 9002, 9004) "
           "ORDER BY AbookID");
  ASSERT_EQ(titles.size(), 3);
  // The download folders they get differ, also where case does not count.
  EXPECT_NE(BookFolderName(titles[0]).toCaseFolded(), BookFolderName(titles[1]).toCaseFolded())
      << titles[0].toStdString() << " / " << titles[1].toStdString();
  EXPECT_EQ(titles[2], QStringLiteral("Able, Ann. \"Lefttfel"
                                      "Two\""));
}

TEST_F(CatalogueRefreshTest, NewBooksArriveWithTheirFactsFromTheFeed) {
  const QString bidi = QString(QChar(0x202E));
  const QByteArray hostile =
      "{\"id\":\"203\",\"title\":\"Hostile\",\"url_librivox\":\"https://librivox.org/hostile/\","
      "\"url_iarchive\":\"https://archive.org/details/item_203_librivox\",\"language\":\"Eng" +
      bidi.toUtf8() +
      "lish\",\"totaltimesecs\":\"12\",\"description\":\"<script>alert(1)</script><p>Safe "
      "&amp; sound<img src='http://tracker.example/p.gif'></p><style>*{}</style><p>End</p>\","
      "\"authors\":[{\"first_name\":\"Evil\\u202e\",\"last_name\":\"Doer\\u2067\",\"dob\":1900}],"
      "\"sections\":[{\"section_number\":\"1\",\"title\":\"One\\u2066\",\"playtime\":\"12\","
      "\"readers\":[{\"display_name\":\"Bad\\u202dReader\"}]}],\"genres\":[],\"translators\":[]}";
  const QByteArray missing =
      "{\"id\":\"204\",\"title\":\"Bare\",\"url_librivox\":\"https://librivox.org/bare/\","
      "\"url_iarchive\":\"https://archive.org/details/item_204_librivox\",\"totaltimesecs\":null,"
      "\"sections\":\"none\",\"authors\":{}}";
  m_replay.ReplaceBooks(
      {BookWithEntry(201, QStringLiteral("humansacrifice_1507_librivox"),
                     RecordedEntry("librivox_api_extended_id10010_keyed.json")
                         .replace("\"10010\"", "\"201\"")),
       BookWithEntry(
           202, QStringLiteral("book_of_amos_ylt_mp_librivox"),
           RecordedEntry("librivox_api_extended_id1777_list.json").replace("\"1777\"", "\"202\"")),
       BookWithEntry(203, QStringLiteral("item_203_librivox"), hostile),
       // On the second page, which the replay gives as an object keyed by row numbers.
       BookWithEntry(204, QStringLiteral("item_204_librivox"), missing)});
  const RefreshSummary summary = Refresh();
  EXPECT_EQ(summary.Added, 4) << m_notices.join(QLatin1Char('\n')).toStdString();

  const BookDetails acton = StoredDetails(m_path, 201);
  EXPECT_TRUE(acton.FeedFacts);
  EXPECT_EQ(acton.Seconds, 6852);
  EXPECT_EQ(acton.Genres, (QStringList{QStringLiteral("History"), QStringLiteral("Philosophy")}));
  EXPECT_EQ(acton.Authors.value(0).Died, QStringLiteral("1902"));
  EXPECT_EQ(acton.Sections.size(), 4);
  EXPECT_EQ(acton.Readers, QStringList(QStringLiteral("Jeff Allen")));
  const BookDetails amos = StoredDetails(m_path, 202);
  EXPECT_EQ(amos.Translators.value(0).Name, QStringLiteral("Robert Young"));
  EXPECT_EQ(amos.CopyrightYear, 1862);

  const BookDetails hostileDetails = StoredDetails(m_path, 203);
  EXPECT_EQ(hostileDetails.Language, QStringLiteral("English"));
  EXPECT_EQ(hostileDetails.Description, QStringLiteral("Safe & sound\n\nEnd"));
  EXPECT_EQ(hostileDetails.Authors,
            (QList<BookPerson>{{QStringLiteral("Evil Doer"), QStringLiteral("1900"), {}}}));
  EXPECT_EQ(hostileDetails.Sections,
            (QList<BookSection>{{1, QStringLiteral("One"), {QStringLiteral("BadReader")}, 12}}));

  // Facts missing or of the wrong type: the book is there, those facts are empty.
  const BookDetails bare = StoredDetails(m_path, 204);
  EXPECT_TRUE(bare.FeedFacts);
  EXPECT_EQ(bare.Seconds, std::nullopt);
  EXPECT_TRUE(bare.Sections.isEmpty());
  EXPECT_TRUE(bare.Authors.isEmpty());
  EXPECT_EQ(bare.Language, QString());
  // Nothing the description named was asked for.
  for (const QByteArray& target : m_replay.Targets())
    EXPECT_FALSE(target.contains("tracker") || target.contains(".gif")) << target.constData();
}

// The fixture's books, in the list with entries of their own, behind books the catalogue does
// not have; all catalogued long before the catalogue's time, so only the sweep reads them.
QList<ReplayBook> SweptList(qint64 fillers) {
  QList<ReplayBook> books = LibriVoxReplay::GeneratedBooks(fillers, 1000, 1000);
  for (const FixtureBook& fixture : DefaultCatalogueBooks()) {
    ReplayBook book = Book(fixture.AbookID, QStringLiteral("Known %1").arg(fixture.AbookID),
                           QStringLiteral("Feed"), QStringLiteral("Author"));
    book.Catalogued = 2000;
    books.append(book);
  }
  return books;
}

TEST_F(CatalogueRefreshTest, SweepFillsTheBooksWithoutFactsOnceWithFourRequestsAtMost) {
  m_replay.ReplaceBooks(SweptList(40));
  m_replay.DelayMs = 10;
  m_replay.TooManyRequestsPages = {9};  // a page of the sweep; the listing ends at offset 0
  {
    TSQLiteDatabase db(m_path);
    ASSERT_EQ(BooksWithoutFeedFacts(db).size(), DefaultCatalogueBooks().size());
  }
  const RefreshSummary summary = Refresh();
  EXPECT_EQ(summary.Added, 0);
  EXPECT_EQ(summary.Detailed, DefaultCatalogueBooks().size());
  EXPECT_TRUE(RefreshSummaryText(summary).endsWith(QStringLiteral("Details of 6 books stored.")));
  EXPECT_TRUE(m_phases.contains(QStringLiteral("Fetching book details 6 of 6")))
      << m_phases.join(QLatin1Char('\n')).toStdString();
  {
    TSQLiteDatabase db(m_path);
    EXPECT_TRUE(BooksWithoutFeedFacts(db).isEmpty());
  }
  const BookDetails book = StoredDetails(m_path, 47);
  EXPECT_EQ(book.Authors, (QList<BookPerson>{{QStringLiteral("Feed Author"), {}, {}}}));
  EXPECT_EQ(
      book.Description,
      QStringLiteral("The story of book 47, told in four chapters.\n\nSummary by a volunteer."));
  EXPECT_EQ(book.Sections.size(), 4);
  EXPECT_EQ(book.Genres, QStringList(QStringLiteral("Fiction")));
  EXPECT_EQ(Value(m_path,
                  "SELECT StateValue FROM CatalogueState WHERE StateName = "
                  "'details_sweep'"),
            QStringLiteral("done"));

  // A good citizen: at most four at once, the 429's Retry-After waited for, each page asked
  // once save the one that asked to come back.
  EXPECT_LE(m_replay.MaxInFlight(), 4);
  EXPECT_GE(m_replay.MaxInFlight(), 2);
  QMap<qint64, int> asked;
  for (const QByteArray& target : m_replay.Targets())
    if (target.contains("since=0&"))
      ++asked[target.mid(target.indexOf("offset=") + 7).toLongLong()];
  // 46 books, 3 a page: 16 pages, the last one short; a page past it may have been asked before
  // the end was known.
  qsizetype past = 0;
  for (qint64 offset = 0; offset < 48; offset += 3)
    EXPECT_EQ(asked.take(offset), offset == 9 ? 2 : 1) << offset;
  for (auto it = asked.begin(); it != asked.end(); ++it) past += it.value();
  QString keys;
  for (auto it = asked.begin(); it != asked.end(); ++it) keys += QString::number(it.key()) + u' ';
  EXPECT_LE(past, 3) << keys.toStdString() << m_notices.join(u'\n').toStdString();

  // Once: a later refresh does not sweep again.
  const qsizetype before = m_replay.Targets().size();
  EXPECT_EQ(Refresh().Detailed, 0);
  for (const QByteArray& target : m_replay.Targets().mid(before))
    EXPECT_FALSE(target.contains("since=0&")) << target.constData();
}

TEST_F(CatalogueRefreshTest, ASweepOfAListThatNeverEndsStopsAtAPageLimit) {
  // Far more books than a catalogue of six could hint at, none of them its own.
  m_replay.ReplaceBooks(LibriVoxReplay::GeneratedBooks(3000, 5000, 1000));
  m_options.PageSize = 50;
  const RefreshSummary summary = Refresh();
  EXPECT_EQ(summary.Detailed, 0);
  qsizetype pages = 0;
  for (const QByteArray& target : m_replay.Targets()) pages += target.contains("since=0&");
  const qsizetype cap = (2 * 6 + 1000) / 50 + 1;
  EXPECT_GE(pages, cap);
  EXPECT_LE(pages, cap + 4);
  EXPECT_TRUE(m_notices.join(QLatin1Char('\n')).contains(QLatin1String("did not end")))
      << m_notices.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(Value(m_path,
                  "SELECT StateValue FROM CatalogueState WHERE StateName = "
                  "'details_sweep'"),
            QStringLiteral("done"));
}

}  // namespace
