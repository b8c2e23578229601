// The catalogue unit and its SQLite binding against real catalogue files made by the catalogue
// builder: the eight operations, nested statements, released cursors, and the messages for
// damaged files and rejected queries.
#include "catalogue/catalogue_database.h"

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <limits>
#include <vector>

#include "catalogue/file_checksum.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"

namespace {

// The error tests compare whole messages, which quote the statement, so this must match the text
// SearchBooks runs character for character. FailedStatementIsNotKept also relies on it being one
// text, since idle statements are found again by their text.
const QString kSearchSql =
    QStringLiteral("SELECT * FROM SearchHelper WHERE AbookTitle MATCH :Query");

// The message of the exception a call raises; empty when it raises none.
template <typename Call>
QString ErrorOf(Call&& call) {
  // Only ESQLiteException is turned into a message; any other exception passes through and fails
  // the test. A call that raises nothing gives a null string, which never equals an expected
  // message.
  try {
    call();
  } catch (const ESQLiteException& error) {
    // Both ways of reading the message have to agree, so each error test also checks that what()
    // is the UTF-8 form of Message().
    EXPECT_EQ(QString::fromUtf8(error.what()), error.Message());
    return error.Message();
  }
  return {};
}

QString Detail(const QString& situation, int code, const QString& sql, const QString& engine) {
  // The last arg() call fills %3, %4 and %5 in one pass, so a percent sign inside the SQL or the
  // engine's text is not taken for a placeholder. Code 26, for instance, gives "Error [26]: File
  // opened that is not a database file." as the middle line.
  return QStringLiteral("%1.\r\nError [%2]: %3.\r\n\"%4\": %5")
      .arg(situation)
      .arg(code)
      .arg(SQLiteErrorDescription(code), sql, engine);
}

// Returning true asks for the next row, so this collects all matches. The ids stay in the order
// the rows arrive, and comparisons with the result therefore check the order as well.
std::vector<qint64> SearchIds(const QString& query) {
  std::vector<qint64> ids;
  SearchBooks(query, [&ids](TSQLiteTable& table) {
    ids.push_back(table.FieldAsInteger(QStringLiteral("AbookID")));
    return true;
  });
  return ids;
}

// Each test gets a freshly built catalogue, opened through the unit's one shared connection. The
// helpers and operations take no connection argument, so a test that moves to another file has to
// close and reopen that connection itself.
class CatalogueDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { OpenCatalogueDatabase(m_path); }
  void TearDown() override {
    // Some tests end with the connection closed, and CatalogueDatabase() is then not asked for.
    // The count has to be taken before the close below, while there is still a connection to count
    // on.
    if (IsCatalogueDatabaseOpen()) {
      EXPECT_EQ(CatalogueDatabase().OpenStatementCount(), 0) << "a cursor was not released";
    }
    CloseCatalogueDatabase();
  }
  // Reopens the connection after the file was changed behind it.
  void Damage(const QString& sql) {
    // The connection is closed before the write, so no statement prepared on the old contents is
    // still there when the file is opened again.
    CloseCatalogueDatabase();
    ExecuteOnCatalogue(m_path, sql);
    OpenCatalogueDatabase(m_path);
  }

  // The order of these two members matters: m_path's initialiser builds the catalogue inside the
  // sandbox, so the sandbox must be constructed first. Both are ready before SetUp opens the file.
  TestSandbox m_sandbox;
  QString m_path = BuildCatalogueFixture(m_sandbox.Root());
};

TEST_F(CatalogueDatabaseTest, CountsSizesAndVersion) {
  EXPECT_EQ(GetDBVersion(), 4);
  EXPECT_EQ(GetBookCount(), DefaultCatalogueBooks().size());
  EXPECT_EQ(GetFileCount(), kDefaultCatalogueFileCount);
  // Book 47 in 64 kbps: an unknown size (0), 2,000,000 and 3,000,000 bytes.
  EXPECT_EQ(GetBookFormatSize(47, 1), 5000000);
  // From here on the format key is varied too: the same book has a total for each format, and
  // where there is nothing to add up the answer is 0 and not an error.
  EXPECT_EQ(GetBookFormatSize(47, 2), 12000000);
  EXPECT_EQ(GetBookFormatSize(61, 1), 0) << "a book without files";
  EXPECT_EQ(GetBookFormatSize(1270, 3), 0) << "a key without a book";
  EXPECT_EQ(GetBookFormatSize(80, 1), 0) << "a format the book lacks";
}

TEST_F(CatalogueDatabaseTest, TitleAndUrlOfEveryBook) {
  for (const FixtureBook& book : DefaultCatalogueBooks()) {
    QString title, url;
    EXPECT_TRUE(GetBookTitleAndURL(book.AbookID, title, url));
    EXPECT_EQ(title, book.Title);
    EXPECT_EQ(url, book.URL);
  }
  // The sentinel texts show that a failed lookup leaves the caller's variables as they were, so
  // only the return value tells whether they were filled.
  QString title = QStringLiteral("kept"), url = QStringLiteral("kept too");
  EXPECT_FALSE(GetBookTitleAndURL(1270, title, url));
  EXPECT_EQ(title, QStringLiteral("kept"));
  EXPECT_EQ(url, QStringLiteral("kept too"));
}

// The whole list is compared, so a missing file, an additional one or a changed order fails the
// test. A book without files and an unknown key both give an empty list and raise nothing.
TEST_F(CatalogueDatabaseTest, FileURIsInSectionOrder) {
  const QString base =
      QStringLiteral("https://archive.org/download/count_monte_cristo_0711_librivox/");
  EXPECT_EQ(GetBookFileURIs(47, 1),
            QStringList({base + QStringLiteral("count_of_monte_cristo_001_dumas_64kb.mp3"),
                         base + QStringLiteral("count_of_monte_cristo_002_dumas_64kb.mp3"),
                         base + QStringLiteral("count_of_monte_cristo_003_dumas_64kb.mp3")}));
  EXPECT_EQ(GetBookFileURIs(75, 1).size(), 2);
  EXPECT_TRUE(GetBookFileURIs(61, 2).isEmpty()) << "a book without files";
  EXPECT_TRUE(GetBookFileURIs(1270, 2).isEmpty()) << "a key without a book";
}

// The MD5s of book 47 in 128 kbps as the source gives them, and as the catalogue hands them on.
const QStringList kSourceMd5s = {QStringLiteral("0123456789ABCDEF0123456789abcdef"),
                                 QStringLiteral("ffffffffffffffffffffffffffffffff"),
                                 QStringLiteral("0123456789abcdef0123456789abcde")};
// The first value is folded to lower case, the second passes unchanged, and the third, with 31
// digits instead of 32, is dropped and leaves an empty entry in its place.
const QStringList kCatalogueMd5s = {QStringLiteral("0123456789abcdef0123456789abcdef"),
                                    QStringLiteral("ffffffffffffffffffffffffffffffff"), QString()};

// Keeps one entry for each file, empty where no MD5 is known, so positions in the result match
// positions in GetBookFileChecks.
QStringList CheckedMd5s(qint64 abookId, qint64 formatId) {
  QStringList md5s;
  for (const CatalogueFileCheck& file : GetBookFileChecks(abookId, formatId)) md5s.append(file.MD5);
  return md5s;
}

// From the source through the builder and the file to the download's check, in the catalogue's
// own shape and in the one older catalogues have; the newer size and MD5 a download learns are
// written into either.
TEST_F(CatalogueDatabaseTest, ChecksumsFromSourceToDownload) {
  QList<FixtureSourceBook> books = DefaultCatalogueSource();
  // Counts only the 128 kbps files, so the three MD5s land on them in order even if other formats
  // stand between them. The other formats keep no MD5, which the check of format 1 below relies
  // on.
  int next = 0;
  for (FixtureSourceFile& file : books[0].Files)
    if (file.Format == u"128Kbps MP3") file.Md5 = kSourceMd5s.value(next++);
  QList<QByteArray> lines;
  for (const FixtureSourceBook& book : books) lines.append(CatalogueSourceLine(book));
  // The first pass uses the rows as the builder writes them, the second converts them to the older
  // form before opening. Both must give the same answers through the unit.
  for (const bool textChecksums : {false, true}) {
    SCOPED_TRACE(textChecksums ? "MD5s as text" : "MD5s as bytes");
    // Each pass builds its own catalogue in a folder named 0 or 1, so the updates made in the
    // first pass cannot show in the second. The previous connection is closed before m_path moves
    // on.
    CloseCatalogueDatabase();
    m_path = BuildCatalogueFixture(m_sandbox.Path(QString::number(textChecksums)), lines);
    if (textChecksums) UseOlderChecksumRows(m_path);
    OpenCatalogueDatabase(m_path);
    EXPECT_EQ(CheckedMd5s(47, 2), kCatalogueMd5s);
    EXPECT_EQ(CheckedMd5s(47, 1), QStringList({QString(), QString(), QString()}));

    // The list is read before the updates because its URIs are the keys by which
    // UpdateFileChecksum finds the rows.
    const QList<CatalogueFileCheck> files = GetBookFileChecks(47, 2);
    UpdateFileChecksum(47, 2, files[2].URI, 7, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    // A text that is no MD5 clears the stored one: this file had the all-f value and has none
    // afterwards, while its new size 8 is still recorded.
    UpdateFileChecksum(47, 2, files[1].URI, 8, QStringLiteral("not an MD5"));
    UpdateFileChecksum(47, 3, GetBookFileChecks(47, 3)[0].URI, 0, QString());  // no size given
    EXPECT_EQ(CheckedMd5s(47, 2),
              QStringList({kCatalogueMd5s[0], QString(),
                           QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")}));
    EXPECT_EQ(GetBookFileChecks(47, 2)[2].Size, 7);
    // A second connection reads the raw columns, which the unit's own functions would already have
    // converted. The table is declared after the database, so its statement is released before
    // this connection closes.
    TSQLiteDatabase db(m_path);
    // Each row becomes "FileSize, source size, type of MD5, length of MD5". The coalesce calls are
    // needed because joining text with NULL gives NULL, and group_concat would then drop the row.
    // LIMIT 4 takes the three 128 kbps files and the first file of format 3.
    TSQLiteTable stored = db.GetTable(
        QStringLiteral("SELECT group_concat(FileSize || ' ' || coalesce(%1, 'none') || ' ' || "
                       "typeof(MD5) || ' ' || coalesce(length(MD5), 0), ', ') AS Rows FROM "
                       "(SELECT * FROM Files JOIN FileChecksums USING (FileID) WHERE FileAbookID "
                       "= 47 AND FileFormatID IN (2, 3) ORDER BY FileFormatID, FileID LIMIT 4)")
            .arg(QLatin1String(kSourceSizeColumn)));
    // Only the first row differs between the passes: nobody updated it, so it is still 32
    // characters of text or 16 bytes. The updated MD5 is a 16-byte blob in both, so a write uses
    // the new form even in an older catalogue. The size 0 is stored as the source size, while
    // FileSize reads 1000007.
    EXPECT_EQ(stored.FieldAsString(QStringLiteral("Rows")),
              QStringLiteral("%1, 8 8 null 0, 7 7 blob 16, 1000007 0 null 0")
                  .arg(textChecksums ? QStringLiteral("2000000 2000000 text 32")
                                     : QStringLiteral("2000000 2000000 blob 16")));
  }
}

// A stored value that is no MD5 (a damaged row, a file another program wrote) gives none.
TEST_F(CatalogueDatabaseTest, StoredValuesThatAreNoMd5GiveNone) {
  // Two forms are accepted: a blob of exactly 16 bytes, or a text of exactly 32 hexadecimal digits
  // in either case. The rest miss by one byte or one character, or have the right length but the
  // wrong content: the text ending in é has 32 characters, and the cast blob has 32 bytes. The
  // engine reads the 32-digit number as floating point.
  const struct {
    const char* Stored;  // an SQL value
    const char* Md5;
  } cases[] = {
      {"x'0123456789ABCDEF0123456789ABCDEF'", "0123456789abcdef0123456789abcdef"},
      {"'0123456789ABCDEF0123456789abcdef'", "0123456789abcdef0123456789abcdef"},
      {"NULL", ""},
      {"x''", ""},
      {"x'0123456789ABCDEF0123456789ABCD'", ""},
      {"x'0123456789ABCDEF0123456789ABCDEF00'", ""},
      {"'0123456789abcdef0123456789abcde'", ""},
      {"'0123456789abcdef0123456789abcdef0'", ""},
      {"'0123456789abcdef0123456789abcdeg'", ""},
      {"' 123456789abcdef0123456789abcdef'", ""},
      {"'0123456789abcdef0123456789abcde\xC3\xA9'", ""},
      {"CAST('0123456789abcdef0123456789abcdef' AS BLOB)", ""},
      {"12345678901234567890123456789012", ""},
      {"''", ""},
  };
  for (const auto& c : cases) {
    const QString value = QString::fromUtf8(c.Stored);
    // min(FileID) picks one row, the book's first 128 kbps file, which is the entry read back
    // below. Replacing that row each time keeps the cases independent of one another.
    Damage(QStringLiteral("INSERT OR REPLACE INTO FileChecksums (FileID, SourceSize, MD5) "
                          "SELECT min(FileID), 1, %1 FROM Files WHERE FileAbookID = 47 AND "
                          "FileFormatID = 2")
               .arg(value));
    EXPECT_EQ(GetBookFileChecks(47, 2).value(0).MD5, QString::fromLatin1(c.Md5)) << c.Stored;
  }
}

TEST_F(CatalogueDatabaseTest, SearchFindsLanguageAuthorAndTitleWords) {
  // A plain word matches whole words only: "the" finds 47 and 60 but not 52, whose "theodor" needs
  // the prefix form "t*". Two words without quotes must both occur, while quotes ask for the words
  // next to each other.
  const struct {
    const char* Query;
    std::vector<qint64> Ids;
  } cases[] = {
      {"german", {52}},
      {"GERMAN", {52}},
      {"the", {47, 60}},
      {"dumas", {47}},
      {"boat", {75}},
      {"t*", {47, 52, 60, 75, 80}},  // the, theodor, twain, three, tour
      {"h\xC3\xA4welmann", {52}},    // a lower-case non-ASCII letter matches itself
      {"H\xC3\x84WELMANN", {}},      // an upper-case one is not folded
      {"nothingmatches", {}},
      {"monte cristo", {47}},
      {"\"men in a boat\"", {75}},
  };
  for (const auto& c : cases) EXPECT_EQ(SearchIds(QString::fromUtf8(c.Query)), c.Ids) << c.Query;
}

TEST_F(CatalogueDatabaseTest, SearchRowsCarryIdAndTitle) {
  QStringList titles;
  SearchBooks(QStringLiteral("storm"), [&titles](TSQLiteTable& table) {
    titles << table.FieldAsString(QStringLiteral("abooktitle"));  // any letter case
    return true;
  });
  EXPECT_EQ(titles, QStringList(DefaultCatalogueBooks().at(1).Title));
}

TEST_F(CatalogueDatabaseTest, NestedQueryPerSearchRow) {
  QStringList urls;
  // The callback runs a second query while the search cursor stands in the middle of its rows.
  // Reading AbookTitle from the outer row afterwards shows that the inner query did not disturb
  // it.
  SearchBooks(QStringLiteral("the OR french"), [&urls](TSQLiteTable& table) {
    QString title, url;
    EXPECT_TRUE(GetBookTitleAndURL(table.FieldAsInteger(QStringLiteral("AbookID")), title, url));
    EXPECT_EQ(title, table.FieldAsString(QStringLiteral("AbookTitle")));
    // The one open statement is the search itself.
    EXPECT_EQ(CatalogueDatabase().OpenStatementCount(), 1) << "the inner cursor is released";
    urls << url;
    return true;
  });
  // The third match has no URL. QString compares null and empty as equal, so the expected
  // QString() covers both.
  EXPECT_EQ(urls, QStringList({DefaultCatalogueBooks().at(0).URL, DefaultCatalogueBooks().at(2).URL,
                               QString()}));
}

TEST_F(CatalogueDatabaseTest, ListAllBooksInKeyOrder) {
  QList<FixtureBook> listed;
  ListAllBooks([&listed](TSQLiteTable& table) {
    // The fourth member stays empty because the listing has no file data; only key, title and URL
    // are compared below.
    listed.append({table.FieldAsInteger(QStringLiteral("AbookID")),
                   table.FieldAsString(QStringLiteral("AbookTitle")),
                   table.FieldAsString(QStringLiteral("AbookURL")),
                   {}});
    return true;
  });
  const QList<FixtureBook> books = DefaultCatalogueBooks();
  // This must stop the test on a mismatch, since the loop below indexes both lists by the same
  // range.
  ASSERT_EQ(listed.size(), books.size());
  for (qsizetype i = 0; i < books.size(); ++i) {
    EXPECT_EQ(listed.at(i).AbookID, books.at(i).AbookID);
    EXPECT_EQ(listed.at(i).Title, books.at(i).Title);
    EXPECT_EQ(listed.at(i).URL, books.at(i).URL);
  }
}

TEST_F(CatalogueDatabaseTest, CallbackStopsTheIteration) {
  int calls = 0;
  const TRowCallback stopAtOnce = [&calls](TSQLiteTable&) {
    ++calls;
    return false;
  };
  ListAllBooks(stopAtOnce);
  EXPECT_EQ(calls, 1);
  SearchBooks(QStringLiteral("the"), stopAtOnce);
  // "the" matches two books, so a search that ignored the false result would bring the count to 3.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(CatalogueDatabase().OpenStatementCount(), 0);
}

TEST_F(CatalogueDatabaseTest, ErrorInCallbackReleasesTheCursor) {
  // The listing has no FileURI column, so the exception starts inside the callback and travels out
  // through ListAllBooks. The cursor has to be released on that path as well as at a normal end.
  EXPECT_EQ(ErrorOf([] {
              ListAllBooks([](TSQLiteTable& table) {
                table.FieldAsString(QStringLiteral("FileURI"));
                return true;
              });
            }),
            QStringLiteral("Field not found in dataset: FileURI"));
  EXPECT_EQ(CatalogueDatabase().OpenStatementCount(), 0);
}

TEST_F(CatalogueDatabaseTest, MalformedSearchIsRejected) {
  const struct {
    const char* Query;
    const char* Expression;
  } cases[] = {{"love AND", "love AND"}, {"(love", "(love"}, {"\"love", "\"love"}};
  for (const auto& c : cases) {
    int calls = 0;
    const QString error = ErrorOf([&] {
      // The engine parses the MATCH expression only when it fetches the first row. That is why the
      // situation reads "Could not retrieve data", unlike the errors found while preparing, and
      // why the callback is never reached.
      SearchBooks(QString::fromUtf8(c.Query), [&calls](TSQLiteTable&) { return ++calls > 0; });
    });
    EXPECT_EQ(error, Detail(QStringLiteral("Could not retrieve data"), 1, kSearchSql,
                            QStringLiteral("malformed MATCH expression: [%1]")
                                .arg(QString::fromUtf8(c.Expression))));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(CatalogueDatabase().OpenStatementCount(), 0);
  }
  EXPECT_EQ(SearchIds(QStringLiteral("boat")), std::vector<qint64>{75}) << "usable afterwards";
}

TEST_F(CatalogueDatabaseTest, VersionRowConversion) {
  // Leading blanks and a sign are accepted, but anything after the digits, an empty text, a number
  // beyond 64 bits or a missing row gives -1.
  const struct {
    const char* Value;  // nullptr: no row
    qint64 Version;
  } cases[] = {{"4", 4},     {" 4", 4},  {"+5", 5}, {"3", 3},  {"-7", -7},
               {"4 ", -1},   {"4a", -1}, {"", -1},  {"x", -1}, {"99999999999999999999", -1},
               {nullptr, -1}};
  for (const auto& c : cases) {
    Damage(c.Value ? QStringLiteral("UPDATE GlobalParams SET GlobalParamValue = '%1'")
                         .arg(QString::fromUtf8(c.Value))
                   : QStringLiteral("DELETE FROM GlobalParams"));
    EXPECT_EQ(GetDBVersion(), c.Version) << (c.Value ? c.Value : "(no row)");
    // The other cases use UPDATE, which changes nothing in an empty table, so the row is put back
    // for whatever case follows.
    if (!c.Value) Damage(QStringLiteral("INSERT INTO GlobalParams VALUES ('db_version', '4')"));
  }
}

TEST_F(CatalogueDatabaseTest, FloatSizeMarkerIsConvertedByTheEngine) {
  // Both 64 kbps files of the book now hold 2^64, so their sum is 2^65. The last check shows that
  // another book's total is unaffected.
  Damage(
      QStringLiteral("UPDATE Files SET FileSize = 18446744073709551616.0 WHERE FileAbookID = 75"));
  // The sum is a floating-point number beyond the 64-bit range; the engine clamps it.
  EXPECT_EQ(GetBookFormatSize(75, 1), std::numeric_limits<qint64>::max());
  EXPECT_EQ(GetBookFormatSize(47, 1), 5000000);
}

TEST_F(CatalogueDatabaseTest, DamagedFilesGiveTheEngineError) {
  // These texts must equal the unit's own statements, because the messages quote them.
  const QString versionSql = QStringLiteral(
      "SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = :ParamName");
  const QString filesSql = QStringLiteral("SELECT count(FileID) FROM Files");
  const QString executing = QStringLiteral("Error executing SQL");
  const struct {
    const char* Name;
    // Null and empty differ here: QByteArray("") is empty but not null and so writes a file of
    // zero bytes, while QByteArray() leaves the built file in place for DamageSql.
    QByteArray Content;     // replaces the file when not null
    const char* DamageSql;  // or is run on it
    std::function<void()> Call;
    QString Expected;
  } cases[] = {
      {"zero bytes", QByteArray(""), nullptr, [] { GetDBVersion(); },
       Detail(executing, 1, versionSql, QStringLiteral("no such table: GlobalParams"))},
      {"not a database", QByteArray(4096, 'x'), nullptr, [] { GetDBVersion(); },
       Detail(executing, 26, versionSql, QStringLiteral("file is not a database"))},
      {"missing table", QByteArray(), "DROP TABLE Files", [] { GetFileCount(); },
       Detail(executing, 1, filesSql, QStringLiteral("no such table: Files"))},
      {"missing search table", QByteArray(), "DROP TABLE SearchHelper",
       [] { SearchIds(QStringLiteral("x")); },
       Detail(executing, 1, kSearchSql, QStringLiteral("no such table: SearchHelper"))},
  };
  for (const auto& c : cases) {
    m_path = BuildCatalogueFixture(m_sandbox.Path(QString::fromLatin1(c.Name)));
    CloseCatalogueDatabase();
    if (!c.Content.isNull())
      TestSandbox::WriteFile(m_path, c.Content);
    else
      ExecuteOnCatalogue(m_path, QString::fromLatin1(c.DamageSql));
    // Opening succeeds even for these files, because SQLite does not read the contents until the
    // first statement needs them. The error therefore belongs to the call below.
    OpenCatalogueDatabase(m_path);
    EXPECT_EQ(ErrorOf(c.Call), c.Expected) << c.Name;
    EXPECT_EQ(CatalogueDatabase().OpenStatementCount(), 0) << c.Name;
  }
}

TEST_F(CatalogueDatabaseTest, ClosedConnection) {
  CloseCatalogueDatabase();
  EXPECT_EQ(ErrorOf([] { GetBookCount(); }), QStringLiteral("Catalogue database is not open"));
  const QString missing = m_sandbox.Path(QStringLiteral("no/such/folder/Mervath.dat"));
  // SQLite creates a missing file but not missing folders, so a path in a missing folder makes the
  // open itself fail. The connection must then count as closed, and TearDown closes it once more
  // without harm.
  EXPECT_EQ(
      ErrorOf([&] { OpenCatalogueDatabase(missing); }),
      QStringLiteral("Failed to open database \"%1\" : unable to open database file").arg(missing));
  EXPECT_FALSE(IsCatalogueDatabaseOpen());
}

// The binding itself, on the same files.
class SQLiteWrapTest : public ::testing::Test {
 protected:
  // The sandbox must come before the database: it provides the folder for the file and, being
  // destroyed last, outlives the connection.
  TestSandbox m_sandbox;
  TSQLiteDatabase m_db{BuildCatalogueFixture(m_sandbox.Root())};
};

TEST_F(SQLiteWrapTest, ParameterQueueBelongsToOneStatement) {
  // Parameters are queued on the connection and used by the next GetTable. A name the statement
  // lacks is skipped without an error, and a name that occurs twice gets its value in both places.
  m_db.AddParamInt(QStringLiteral(":AbookID"), 52);
  m_db.AddParamText(QStringLiteral(":NotInTheStatement"), QStringLiteral("skipped"));
  const QString sql =
      QStringLiteral("SELECT AbookID, :AbookID AS Bound FROM Abooks WHERE AbookID = :AbookID");
  {
    TSQLiteTable table = m_db.GetTable(sql);
    // GetTable already stands on the first row, so fields can be read without calling Next()
    // first.
    ASSERT_FALSE(table.Eof());
    EXPECT_EQ(table.FieldAsInteger(QStringLiteral("ABOOKID")), 52);
    table.Next();
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.FieldAsInteger(QStringLiteral("AbookID")), 0) << "past the end reads NULL";
    EXPECT_EQ(table.FieldAsString(QStringLiteral("AbookID")), QString());
  }
  // The queue was emptied: the parameter is unbound (NULL) now.
  TSQLiteTable table = m_db.GetTable(QStringLiteral("SELECT :AbookID AS Bound"));
  EXPECT_EQ(table.FieldAsString(QStringLiteral("Bound")), QString());
  EXPECT_EQ(table.FieldAsInteger(QStringLiteral("Bound")), 0);
}

TEST_F(SQLiteWrapTest, ColumnNamesWithoutRegardToCase) {
  TSQLiteTable table =
      m_db.GetTable(QString::fromUtf8("SELECT 1 AS AbookID, 2 AS \"\xC3\x84rger\", 3 AS AbookIDs"));
  // The lookup folds case beyond ASCII too, so "äRGER" finds "Ärger", but "Arger" does not. The
  // near misses, one letter short or long, show that whole names are compared.
  const struct {
    const char* Name;
    qint64 Value;  // 0: not found
  } cases[] = {{"abookid", 1}, {"ABOOKID", 1},  {"\xC3\xA4RGER", 2}, {"abookids", 3},
               {"AbookI", 0},  {"AbookIDx", 0}, {"Arger", 0},        {"", 0}};
  for (const auto& c : cases) {
    const QString name = QString::fromUtf8(c.Name);
    if (c.Value)
      EXPECT_EQ(table.FieldAsInteger(name), c.Value) << c.Name;
    else
      EXPECT_EQ(ErrorOf([&] { table.FieldAsInteger(name); }),
                QStringLiteral("Field not found in dataset: %1").arg(name));
  }
}

TEST_F(SQLiteWrapTest, TextParametersAreUtf8AndNeverSql) {
  // Pasted into the SQL, the quote would end the literal and the rest would run as a statement.
  // length() counts characters, so the result is 34 although the "ä" makes it 35 bytes in UTF-8.
  const QString text = QString::fromUtf8("H\xC3\xA4welmann'); DROP TABLE Abooks; --");
  m_db.AddParamText(QStringLiteral(":Text"), text);
  TSQLiteTable table = m_db.GetTable(QStringLiteral("SELECT :Text AS T, length(:Text) AS N"));
  EXPECT_EQ(table.FieldAsString(QStringLiteral("t")), text);
  EXPECT_EQ(table.FieldAsInteger(QStringLiteral("n")), text.size());
}

TEST_F(SQLiteWrapTest, Messages) {
  EXPECT_EQ(ErrorOf([&] { m_db.GetTable(QStringLiteral("SELEC 1")); }),
            Detail(QStringLiteral("Error executing SQL"), 1, QStringLiteral("SELEC 1"),
                   QStringLiteral("near \"SELEC\": syntax error")));
  // A text holding only a comment is no error for SQLite, which returns no statement at all. There
  // is no error code to describe, hence the short message.
  EXPECT_EQ(ErrorOf([&] { m_db.GetTable(QStringLiteral("-- nothing but a comment")); }),
            QStringLiteral("Could not prepare SQL statement"));
  EXPECT_EQ(
      ErrorOf([&] {
        m_db.GetTable(QStringLiteral("SELECT 1 AS One")).FieldAsInteger(QStringLiteral("Two"));
      }),
      QStringLiteral("Field not found in dataset: Two"));
  EXPECT_EQ(
      ErrorOf([&] {
        // A statement without result columns has its own message, distinct from the one for a
        // wrong name among existing columns.
        m_db.GetTable(QStringLiteral("CREATE TEMP TABLE T (A)")).FieldAsString(QStringLiteral("A"));
      }),
      QStringLiteral("Field A Not found. Empty dataset"));
  EXPECT_EQ(m_db.OpenStatementCount(), 0);
}

// Released statements stay prepared for the next cursor on the same text; the count of open
// cursors leaves them out, so it still shows a cursor that was never released.
TEST_F(SQLiteWrapTest, ReleasedStatementIsReusedWithoutItsBindings) {
  const QString sql = QStringLiteral("SELECT :AbookID AS Bound");
  m_db.AddParamInt(QStringLiteral(":AbookID"), 52);
  // The table is a temporary that ends with this expression, so its statement is already idle when
  // the counts are read.
  EXPECT_EQ(m_db.GetTable(sql).FieldAsInteger(QStringLiteral("Bound")), 52);
  EXPECT_EQ(m_db.OpenStatementCount(), 0);
  EXPECT_EQ(m_db.IdleStatementCount(), 1);

  TSQLiteTable table = m_db.GetTable(sql);
  EXPECT_EQ(m_db.OpenStatementCount(), 1);
  EXPECT_EQ(m_db.IdleStatementCount(), 0) << "the idle statement was taken";
  EXPECT_EQ(table.FieldAsString(QStringLiteral("Bound")), QString()) << "binding cleared";
}

TEST_F(SQLiteWrapTest, NestedCursorsOnOneTextHaveTheirOwnStatements) {
  const QString sql = QStringLiteral("SELECT AbookID FROM Abooks ORDER BY AbookID");
  // The outer loop takes this idle statement, the first nested loop has to prepare a second, and
  // later nested loops reuse that one. This is why two are idle at the end.
  m_db.GetTable(sql);  // leaves one idle statement behind
  std::vector<qint64> outer, inner;
  for (TSQLiteTable table = m_db.GetTable(sql); !table.Eof(); table.Next()) {
    outer.push_back(table.FieldAsInteger(QStringLiteral("AbookID")));
    std::vector<qint64> rows;
    for (TSQLiteTable nested = m_db.GetTable(sql); !nested.Eof(); nested.Next())
      rows.push_back(nested.FieldAsInteger(QStringLiteral("AbookID")));
    // The nested cursor has ended with its loop, so only the outer one is counted.
    EXPECT_EQ(m_db.OpenStatementCount(), 1);
    if (inner.empty())
      inner = rows;
    else
      EXPECT_EQ(rows, inner);
  }
  EXPECT_EQ(outer, inner);
  EXPECT_EQ(outer.size(), static_cast<size_t>(DefaultCatalogueBooks().size()));
  EXPECT_EQ(m_db.IdleStatementCount(), 2);
}

TEST_F(SQLiteWrapTest, FailedStatementIsNotKept) {
  m_db.AddParamText(QStringLiteral(":Query"), QStringLiteral("boat"));
  // The search that succeeds leaves its statement idle, and the failing search on the same text
  // takes that very statement. The idle count going from 1 to 0 therefore shows it was discarded
  // and not returned.
  EXPECT_FALSE(m_db.GetTable(kSearchSql).Eof());
  ASSERT_EQ(m_db.IdleStatementCount(), 1);
  m_db.AddParamText(QStringLiteral(":Query"), QStringLiteral("love AND"));
  EXPECT_EQ(ErrorOf([&] { m_db.GetTable(kSearchSql); }),
            Detail(QStringLiteral("Could not retrieve data"), 1, kSearchSql,
                   QStringLiteral("malformed MATCH expression: [love AND]")));
  EXPECT_EQ(m_db.IdleStatementCount(), 0) << "the failed statement was finalised";
  EXPECT_EQ(m_db.OpenStatementCount(), 0);
  m_db.AddParamText(QStringLiteral(":Query"), QStringLiteral("boat"));
  // The same text must still work after the failure, now with a newly prepared statement.
  EXPECT_EQ(m_db.GetTable(kSearchSql).FieldAsInteger(QStringLiteral("AbookID")), 75);
}

TEST_F(SQLiteWrapTest, IdleStatementsAreBounded) {
  const auto numbered = [](size_t n) { return QStringLiteral("SELECT %1 AS N").arg(n); };
  // Four texts more than the limit are used, one statement each, so the count ends at the limit
  // and not at the number of texts.
  for (size_t n = 0; n < TSQLiteDatabase::kIdleTexts + 4; ++n)
    EXPECT_EQ(m_db.GetTable(numbered(n)).FieldAsInteger(QStringLiteral("N")), qint64(n));
  EXPECT_EQ(m_db.IdleStatementCount(), int(TSQLiteDatabase::kIdleTexts));

  {
    std::vector<TSQLiteTable> open;
    // The cursors are open at the same time, so each needs its own statement; the limits apply to
    // idle statements, not to open ones. Tables move when the vector grows, and a move must not
    // release or count a statement twice.
    for (size_t i = 0; i < TSQLiteDatabase::kIdlePerText + 2; ++i)
      open.push_back(m_db.GetTable(numbered(1000)));
    EXPECT_EQ(m_db.OpenStatementCount(), int(TSQLiteDatabase::kIdlePerText + 2));
  }
  // The new text displaced the one used longest ago, and kept only its share.
  EXPECT_EQ(m_db.OpenStatementCount(), 0);
  // One older text made room, leaving kIdleTexts - 1 texts with one statement each, plus
  // kIdlePerText statements of the new text.
  EXPECT_EQ(m_db.IdleStatementCount(),
            int(TSQLiteDatabase::kIdleTexts - 1 + TSQLiteDatabase::kIdlePerText));
}

TEST_F(SQLiteWrapTest, ColumnsFollowASchemaChange) {
  m_db.Execute(QStringLiteral("CREATE TEMP TABLE T (A)"));
  m_db.Execute(QStringLiteral("INSERT INTO T VALUES (1)"));
  const QString sql = QStringLiteral("SELECT * FROM T");
  // A wrong field name is no failure of the engine, so the statement goes back to the idle ones,
  // prepared while T had one column.
  EXPECT_EQ(ErrorOf([&] { m_db.GetTable(sql).FieldAsInteger(QStringLiteral("B")); }),
            QStringLiteral("Field not found in dataset: B"));
  ASSERT_EQ(m_db.IdleStatementCount(), 1);
  m_db.Execute(QStringLiteral("ALTER TABLE T ADD COLUMN B DEFAULT 2"));
  // The idle statement is reused here, and SQLite prepares it again by itself when it is stepped
  // after a schema change. Column names remembered from before would miss B, whose default gives
  // the existing row the value 2.
  TSQLiteTable table = m_db.GetTable(sql);
  EXPECT_EQ(table.FieldAsInteger(QStringLiteral("A")), 1);
  EXPECT_EQ(table.FieldAsInteger(QStringLiteral("b")), 2);
}

TEST(SQLiteErrorDescriptionTest, Table) {
  // A code without an entry, negative ones included, is named by its number. 100 and 101 are
  // results of a step and not errors, but they have descriptions as well.
  const struct {
    int Code;
    const char* Description;
  } cases[] = {
      {0, "Successful result"},
      {1, "SQL error or missing database"},
      {5, "The database file is locked"},
      {11, "The database disk image is malformed"},
      {19, "Abort due to contraint violation"},
      {26, "File opened that is not a database file"},
      {27, "Unknown SQLite Error Code \"27\""},
      {100, "sqlite3_step() has another row ready"},
      {101, "sqlite3_step() has finished executing"},
      {-1, "Unknown SQLite Error Code \"-1\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SQLiteErrorDescription(c.Code), QString::fromLatin1(c.Description)) << c.Code;
}

}  // namespace
