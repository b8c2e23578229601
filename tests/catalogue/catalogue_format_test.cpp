// The catalogue builder's output against the catalogue file format: file-level settings, schema,
// full-text table, determinism, and the display texts and addresses it writes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zlib.h>

#include <QFile>
#include <QSet>

#include "catalogue/catalogue_rows.h"
#include "catalogue/file_checksum.h"
#include "catalogue/search_folded_table.h"
#include "catalogue_builder.h"
#include "support/catalogue_fixture.h"
#include "support/sandbox.h"

namespace {

// A read-only connection for inspecting a built file with plain SQLite calls.
class Inspector {
 public:
  // Opening read-only means a wrong path fails here instead of creating an empty database. The
  // check is an EXPECT because gtest's fatal ASSERT macros return from the function, which a
  // constructor does not allow. After a failed open the object still exists, and the queries made
  // on it report their own failures.
  explicit Inspector(const QString& path) {
    EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
  }
  // Closing relies on Rows having finalized its statement, since sqlite3_close refuses a
  // connection that still has live ones. A null handle is accepted and does nothing.
  ~Inspector() { sqlite3_close(m_db); }

  // Every row of the statement, columns as text joined with '|'.
  QStringList Rows(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    // When the SQL does not compile, SQLite leaves the statement null. The failure is recorded
    // with the SQL text, the loop below is skipped, finalizing null does nothing, and the caller
    // gets an empty list.
    EXPECT_EQ(sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
    QStringList rows;
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      QStringList columns;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        // For an SQL NULL, sqlite3_column_text returns a null pointer, which fromUtf8 turns into
        // an empty string. NULL and '' therefore look alike in a row: an automatic index, whose
        // sql is NULL, reads as "sqlite_autoindex_GlobalParams_1|".
        columns.append(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))));
      }
      rows.append(columns.join(QLatin1Char('|')));
    }
    sqlite3_finalize(statement);
    return rows;
  }
  // The first row, or an empty string when there is none, because value(0) does not fail on an
  // empty list. Further rows are ignored, and several columns still come back joined with '|'.
  QString Value(const char* sql) const { return Rows(sql).value(0); }

 private:
  // Starts null so that the destructor has a defined value to close if the open gives no handle.
  sqlite3* m_db = nullptr;
};

// The file-level settings every catalogue file must have.
void ExpectFileLevelSettings(const QString& path) {
  // The header is read as raw bytes, so these checks hold for what is on disk and not for what a
  // SQLite connection reports. A failed ASSERT leaves this helper but not the test that called it.
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  const QByteArray header = file.read(100);
  // The length 16 is needed because the signature ends in a zero byte, at which a plain C string
  // would stop. This is an ASSERT because a file without the signature gives the offsets below no
  // meaning, and an empty one could not be indexed at all.
  ASSERT_TRUE(header.startsWith(QByteArray("SQLite format 3\0", 16)));
  // Bytes 18 and 19 hold 1 for a rollback journal and 2 for write-ahead logging. Both are checked,
  // since a database left in write-ahead mode has 2 in each.
  EXPECT_EQ(header.at(18), 1) << "rollback journal (write version)";
  EXPECT_EQ(header.at(19), 1) << "rollback journal (read version)";
  // A big-endian four-byte number at offset 44. The explicit length matters here too: without it
  // the literal would end at its first zero byte and be empty.
  EXPECT_EQ(header.mid(44, 4), QByteArray("\0\0\0\4", 4)) << "schema format 4";
  const Inspector db(path);
  // Settings read back through SQLite. integrity_check answers with the single row "ok" when it
  // finds no problem, and freelist_count 0 means that no unused pages are left in the file.
  const struct {
    const char* Pragma;
    const char* Expected;
  } cases[] = {
      {"PRAGMA page_size", "1024"},      {"PRAGMA encoding", "UTF-8"},
      {"PRAGMA journal_mode", "delete"}, {"PRAGMA auto_vacuum", "0"},
      {"PRAGMA user_version", "0"},      {"PRAGMA application_id", "0"},
      {"PRAGMA freelist_count", "0"},    {"PRAGMA integrity_check", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(db.Value(c.Pragma), QLatin1String(c.Expected)) << c.Pragma;
  // The pages must account for the whole file: 50 pages of 1024 bytes mean exactly 51200 bytes. A
  // cut-off file or bytes appended after the last page would break the equality.
  EXPECT_EQ(db.Value("PRAGMA page_count").toLongLong() * 1024, QFile(path).size());
}

// The schema text, the fixed rows, and the full-text table filled from Abooks in key order and
// optimised into one segment.
void ExpectSchemaAndFixedRows(const Inspector& db) {
  // The filters drop the helper tables that the full-text modules create for themselves. In LIKE,
  // '_' stands for one character, so 'SearchHelper_%' needs something after the name and
  // SearchHelper itself stays in the result. Ordering by rowid makes the order in which the
  // objects were created part of the check.
  const QStringList schema = db.Rows(
      "SELECT name, sql FROM sqlite_master WHERE name NOT LIKE 'SearchHelper_%' "
      "AND name NOT LIKE 'sqlite_autoindex_SearchHelper%' AND name NOT LIKE 'SearchFolded_%' "
      "AND name NOT LIKE 'sqlite_autoindex_SearchFolded%' ORDER BY rowid");
  // SQLite adds some of these entries itself: sqlite_sequence along with the first AUTOINCREMENT
  // table, and an automatic index for each primary key that is not a single INTEGER column. Tables
  // such as Files have no such index, as their key is the rowid. The last entry is built from the
  // shared kSearchFoldedCreate, so it follows that constant.
  const QStringList expected = {
      QStringLiteral(
          "Abooks|CREATE TABLE Abooks (AbookID INTEGER NOT NULL PRIMARY KEY "
          "AUTOINCREMENT, AbookTitle CHAR(1000) NOT NULL, AbookURL CHAR(2048) NOT NULL)"),
      QStringLiteral("sqlite_sequence|CREATE TABLE sqlite_sequence(name,seq)"),
      QStringLiteral("Formats|CREATE TABLE Formats (FormatID INTEGER NOT NULL PRIMARY KEY "
                     "AUTOINCREMENT, FormatName CHAR(100) NOT NULL)"),
      QStringLiteral("Files|CREATE TABLE Files (FileID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                     "FileURI CHAR(2048) NOT NULL, FileSize INTEGER NOT NULL, FileAbookID INTEGER "
                     "NOT NULL CONSTRAINT PK_FileAbookID REFERENCES Abooks, FileFormatID INTEGER "
                     "NOT NULL CONSTRAINT PK_FileFormatID REFERENCES Formats)"),
      QStringLiteral("GlobalParams|CREATE TABLE GlobalParams (GlobalParamName CHAR(255) NOT NULL "
                     "PRIMARY KEY, GlobalParamValue CHAR(255) NOT NULL)"),
      QStringLiteral("sqlite_autoindex_GlobalParams_1|"),
      QStringLiteral("FileChecksums|CREATE TABLE FileChecksums (FileID INTEGER NOT NULL PRIMARY "
                     "KEY CONSTRAINT PK_ChecksumFileID REFERENCES Files, SourceSize INTEGER, MD5 "
                     "BLOB)"),
      QStringLiteral("CatalogueState|CREATE TABLE CatalogueState (StateName CHAR(255) NOT NULL "
                     "PRIMARY KEY, StateValue CHAR(255) NOT NULL)"),
      QStringLiteral("sqlite_autoindex_CatalogueState_1|"),
      QStringLiteral(
          "PendingBooks|CREATE TABLE PendingBooks (AbookID INTEGER NOT NULL PRIMARY KEY, "
          "BookFacts TEXT NOT NULL, LastAsked INTEGER NOT NULL)"),
      QStringLiteral(
          "BookDetails|CREATE TABLE BookDetails (AbookID INTEGER NOT NULL PRIMARY KEY, "
          "Language TEXT NOT NULL DEFAULT '', Seconds INTEGER, CopyrightYear INTEGER, "
          "Description TEXT NOT NULL DEFAULT '', RssURL TEXT NOT NULL DEFAULT '', "
          "TextSourceURL TEXT NOT NULL DEFAULT '', FeedFacts INTEGER NOT NULL DEFAULT 0)"),
      QStringLiteral(
          "BookPeople|CREATE TABLE BookPeople (AbookID INTEGER NOT NULL, Role INTEGER NOT "
          "NULL, Position INTEGER NOT NULL, Name TEXT NOT NULL, Born TEXT NOT NULL "
          "DEFAULT '', Died TEXT NOT NULL DEFAULT '', PRIMARY KEY (AbookID, Role, "
          "Position))"),
      QStringLiteral("sqlite_autoindex_BookPeople_1|"),
      QStringLiteral(
          "BookGenres|CREATE TABLE BookGenres (AbookID INTEGER NOT NULL, Position INTEGER "
          "NOT NULL, Genre TEXT NOT NULL, PRIMARY KEY (AbookID, Position))"),
      QStringLiteral("sqlite_autoindex_BookGenres_1|"),
      QStringLiteral("BookSections|CREATE TABLE BookSections (AbookID INTEGER NOT NULL, "
                     "SectionNumber INTEGER NOT NULL, Title TEXT NOT NULL DEFAULT '', Readers TEXT "
                     "NOT NULL DEFAULT '', Seconds INTEGER, PRIMARY KEY (AbookID, SectionNumber))"),
      QStringLiteral("sqlite_autoindex_BookSections_1|"),
      QStringLiteral("Idx_FileAbookID|CREATE INDEX Idx_FileAbookID ON Files (FileAbookID)"),
      QStringLiteral("SearchHelper|CREATE VIRTUAL TABLE SearchHelper USING fts4(AbookID, "
                     "AbookTitle)"),
      QStringLiteral("SearchFolded|") + QLatin1String(kSearchFoldedCreate),
  };
  // The comparison is exact in text and order, so a change of spacing inside a CREATE statement,
  // or two tables created the other way round, fails it.
  EXPECT_EQ(schema, expected);
  // The numbers matter as much as the names, because Files rows refer to a format by its FormatID.
  EXPECT_EQ(db.Rows("SELECT * FROM Formats"),
            QStringList({QStringLiteral("1|mp3@64kbps"), QStringLiteral("2|mp3@128kbps"),
                         QStringLiteral("3|ogg vorbis")}));
  EXPECT_EQ(db.Rows("SELECT * FROM GlobalParams"), QStringList(QStringLiteral("db_version|4")));
  // Rows turns each value into text, so the check above would accept an integer 4 as well. typeof
  // tells the two apart.
  EXPECT_EQ(db.Value("SELECT typeof(GlobalParamValue) FROM GlobalParams"), QStringLiteral("text"));
  // The segdir table holds one row per index segment, so a count of 1 shows that the segments were
  // merged.
  EXPECT_EQ(db.Value("SELECT count(*) FROM SearchHelper_segdir"), QStringLiteral("1"));
  // Row n of the full-text table (docid n) is the n-th book in key order, an exact copy.
  const QString books = db.Value("SELECT count(*) FROM Abooks");
  // Counted separately because the join below counts matching pairs: with 80 books and 81
  // full-text rows it could still give 80.
  EXPECT_EQ(db.Value("SELECT count(*) FROM SearchHelper"), books);
  // The subquery numbers the books by key, so ids 10, 12 and 15 must have docids 1, 2 and 3. The
  // typeof condition is there because full-text columns have no declared type and would keep an id
  // inserted as text. A row that differs in any of these points drops out of the count.
  EXPECT_EQ(db.Value("SELECT count(*) FROM SearchHelper s JOIN (SELECT AbookID, row_number() "
                     "OVER (ORDER BY AbookID) AS n, AbookTitle FROM Abooks) a ON s.docid = a.n "
                     "AND s.AbookID = a.AbookID AND typeof(s.AbookID) = 'integer' "
                     "AND s.AbookTitle = a.AbookTitle"),
            books);
}

// gtest makes a new fixture object for each test, so each one builds its own catalogue in its own
// sandbox and may add files there without affecting the others.
class CatalogueFormatTest : public ::testing::Test {
 protected:
  TestSandbox m_sandbox;
  // Must be declared after m_sandbox: members are initialised in declaration order, and this
  // initialiser already uses the sandbox's root.
  QString m_path = BuildCatalogueFixture(m_sandbox.Root());
};

TEST_F(CatalogueFormatTest, FileLevelSettings) { ExpectFileLevelSettings(m_path); }

TEST_F(CatalogueFormatTest, SchemaText) {
  const Inspector db(m_path);
  ExpectSchemaAndFixedRows(db);
  // sqlite_sequence records the highest id given out, not a number of rows, so "Abooks|80" means
  // that the largest book id is 80. These values belong to the fixture's books, which is why they
  // are not in the helper shared with the built-in catalogue.
  EXPECT_EQ(db.Rows("SELECT name, seq FROM sqlite_sequence ORDER BY name"),
            QStringList({QStringLiteral("Abooks|80"), QStringLiteral("Files|20"),
                         QStringLiteral("Formats|3")}));
}

TEST_F(CatalogueFormatTest, SearchHelperMirrorsBooksInKeyOrder) {
  const Inspector db(m_path);
  // Compares the rows one by one, so a failure shows the ids and titles that differ, where the
  // count in the shared helper gives just a number.
  EXPECT_EQ(db.Rows("SELECT docid, AbookID, typeof(AbookID), AbookTitle FROM SearchHelper"),
            db.Rows("SELECT row_number() OVER (ORDER BY AbookID), AbookID, typeof(AbookID), "
                    "AbookTitle FROM Abooks ORDER BY AbookID"));
  // Reading the columns above does not touch the word index. A MATCH query does, and it shows that
  // the index was filled along with the stored text.
  EXPECT_EQ(db.Rows("SELECT AbookID FROM SearchHelper WHERE AbookTitle MATCH 'german'"),
            QStringList(QStringLiteral("52")));
}

TEST_F(CatalogueFormatTest, SameInputGivesSameBytes) {
  // The second build goes to another folder, so a path or a time leaking into the database would
  // show up as a difference in bytes.
  const QString again = BuildCatalogueFixture(m_sandbox.Path(QStringLiteral("again")));
  EXPECT_EQ(TestSandbox::ReadFile(m_path), TestSandbox::ReadFile(again));
  const QString streamA =
      WriteCatalogueStreamFixture(m_path, m_sandbox.Path(QStringLiteral("a.zlib")));
  const QString streamB =
      WriteCatalogueStreamFixture(again, m_sandbox.Path(QStringLiteral("b.zlib")));
  const QByteArray stream = TestSandbox::ReadFile(streamA);
  EXPECT_EQ(stream, TestSandbox::ReadFile(streamB));
  // The two-byte zlib header: 0x78 for deflate with a 32 KB window, 0xDA for the strongest
  // compression level.
  EXPECT_EQ(stream.left(2), QByteArray("\x78\xDA"));
  const QByteArray database = TestSandbox::ReadFile(m_path);
  QByteArray inflated(database.size(), '\0');
  // In and out parameter of uncompress: the room in the buffer before the call, the number of
  // bytes written after it. As the room equals the database's size, a stream that inflates to more
  // gives Z_BUF_ERROR instead of Z_OK.
  uLongf inflatedSize = uLongf(inflated.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedSize,
                       reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size())),
            Z_OK);
  EXPECT_EQ(inflated, database);
}

TEST_F(CatalogueFormatTest, BooksAndFiles) {
  const Inspector db(m_path);
  for (const FixtureBook& book : DefaultCatalogueBooks()) {
    const QByteArray id = QByteArray::number(book.AbookID);
    EXPECT_EQ(db.Value("SELECT AbookTitle || '|' || AbookURL FROM Abooks WHERE AbookID = " + id),
              book.Title + QLatin1Char('|') + book.URL);
    // Format ids start at 1 and FileCounts at 0, so format 1 is compared with FileCounts[0].
    // Formats for which a book has no files are checked too, with an expected count of 0.
    for (int format = 1; format <= 3; ++format) {
      EXPECT_EQ(db.Value("SELECT count(*) FROM Files WHERE FileAbookID = " + id +
                         " AND FileFormatID = " + QByteArray::number(format))
                    .toInt(),
                book.FileCounts[format - 1])
          << book.AbookID << " format " << format;
    }
  }
  // The total catches rows that the queries above do not select, such as a file whose book is not
  // in the fixture's list or whose format is outside 1 to 3.
  EXPECT_EQ(db.Value("SELECT count(*) FROM Files").toLongLong(), kDefaultCatalogueFileCount);
  // Ordering by FileID shows that the ids follow the section order 001, 002, 003. The first file's
  // 0 stands for a size that the source does not give, which ChecksumsStateAndPendingBooks relies
  // on as well.
  EXPECT_EQ(
      db.Rows("SELECT FileURI || ' ' || FileSize FROM Files WHERE FileAbookID = 47 AND "
              "FileFormatID = 1 ORDER BY FileID"),
      QStringList({QStringLiteral("https://archive.org/download/count_monte_cristo_0711_librivox/"
                                  "count_of_monte_cristo_001_dumas_64kb.mp3 0"),
                   QStringLiteral("https://archive.org/download/count_monte_cristo_0711_librivox/"
                                  "count_of_monte_cristo_002_dumas_64kb.mp3 2000000"),
                   QStringLiteral("https://archive.org/download/count_monte_cristo_0711_librivox/"
                                  "count_of_monte_cristo_003_dumas_64kb.mp3 3000000")}));
  // Characters of a file name are percent-encoded in the address: a space becomes %20 and the
  // parentheses become %28 and %29.
  EXPECT_EQ(db.Value("SELECT FileURI FROM Files WHERE FileAbookID = 60 AND FileFormatID = 2"),
            QStringLiteral("https://archive.org/download/gilded_age_librivox/"
                           "gilded%20age%20%28part%201%29.mp3"));
  EXPECT_EQ(db.Value("SELECT count(*) FROM Files WHERE FileURI LIKE '%vbr%'"), QStringLiteral("0"));
}

TEST_F(CatalogueFormatTest, BadSourceLinesStopTheBuild) {
  const QByteArray good = DefaultCatalogueLines().at(0);
  // Most cases alter one spot of a good line, so the named reason is the one thing wrong with it.
  // The replacements depend on the exact text of the fixture's line: if that text changes, nothing
  // is replaced and the case ends as "accepted". A negative id and a zero id have different
  // messages, so both are listed.
  const struct {
    QByteArray Line;
    const char* Reason;
  } cases[] = {
      {"{\"id\": 48, \"title\": ", "not valid JSON"},
      {"[1, 2]", "not a JSON object"},
      {QByteArray(good).replace("\"id\":47", "\"id\":-3"), "\"id\" must be a whole number"},
      {QByteArray(good).replace("\"id\":47", "\"id\":0"), "\"id\" must be above 0"},
      {QByteArray(good).replace("\"size\":2000000", "\"size\":1.5"),
       "\"size\" must be a whole number"},
      {QByteArray(good)
           .replace("\"authors\":[", "\"authors\":{\"x\":[")
           .replace("}],\"files", "}]},\"files"),
       "\"authors\" must be a list"},
  };
  for (const auto& c : cases) {
    // The same path serves all cases, so the check at the end of the loop also ensures that the
    // next case starts without a file.
    const QString path = m_sandbox.Path(QStringLiteral("bad.dat"));
    try {
      // A good line goes first, so the reported number has to be 2: lines are counted from 1 and
      // the message names the bad one. Had the build passed, the next statement would record a
      // failure and let the other cases run.
      BuildCatalogueFromLines({DefaultCatalogueLines().at(1), c.Line}, path);
      ADD_FAILURE() << "accepted: " << c.Line.constData();
    } catch (const CatalogueBuildError& error) {
      const QString message = QString::fromUtf8(error.what());
      EXPECT_TRUE(message.startsWith(QStringLiteral("line 2: ")) &&
                  message.contains(QString::fromUtf8(c.Reason)))
          << message.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path)) << "no half-built file is left: " << c.Line.constData();
  }
}

// Beside the catalogue's tables: every file's size and checksum as the source gives them, the time
// the catalogue is current to, and the books a refresh must ask for again (a file of unknown size,
// no files).
TEST_F(CatalogueFormatTest, ChecksumsStateAndPendingBooks) {
  const Inspector db(m_path);
  // The join counts files that have a checksum row, so the total is reached when no file lacks
  // one, even if its MD5 is unknown.
  EXPECT_EQ(db.Value("SELECT count(*) FROM FileChecksums JOIN Files USING (FileID)"),
            QString::number(kDefaultCatalogueFileCount));
  // Each size the source gives is the file's FileSize, so none is stored twice; the one it does
  // not give is told apart from them by its FileSize 0.
  EXPECT_EQ(db.Value("SELECT count(*) FROM FileChecksums WHERE SourceSize IS NOT NULL"),
            QStringLiteral("0"));
  // kSourceSizeColumn is spliced in as an SQL expression over both tables and comes out null for
  // the one file of unknown size. The pointer from constData stays valid for the call because the
  // temporary string lives until the end of the full expression.
  EXPECT_EQ(db.Value(("SELECT count(*) FROM Files JOIN FileChecksums USING (FileID) WHERE " +
                      QByteArray(kSourceSizeColumn) + " IS NULL")
                         .constData()),
            QStringLiteral("1"));
  EXPECT_EQ(db.Rows("SELECT * FROM CatalogueState"),
            QStringList(QStringLiteral("current_until|1472688000")));
  // Book 47 is listed for its file of unknown size. As that is the one such file in the catalogue,
  // book 61 is listed for having no files.
  EXPECT_EQ(db.Rows("SELECT AbookID, LastAsked FROM PendingBooks"),
            QStringList({QStringLiteral("47|0"), QStringLiteral("61|0")}));

  // A source line's "md5" and "catalogued" reach the catalogue.
  QByteArray line = DefaultCatalogueLines().at(0);
  line.replace("\"id\":47", "\"catalogued\":1500000000,\"id\":47");
  // Replaces by position and length, 10 being the length of "md5":null with its quotes, so that
  // one file gets a checksum and any later nulls stay as they are. The mixed-case digits show that
  // letter case does not matter on input.
  line.replace(line.indexOf("\"md5\":null"), 10, "\"md5\":\"0123456789ABCDEF0123456789abcdef\"");
  const QString path = BuildCatalogueFixture(m_sandbox.Path(QStringLiteral("md5")), {line});
  const Inspector built(path);
  // The 32 hex digits must be stored as a 16-byte blob, not as text. hex() prints capitals, hence
  // the expected spelling. The lowest FileID belongs to the file that was changed above.
  EXPECT_EQ(built.Value("SELECT typeof(MD5) || ' ' || hex(MD5) FROM FileChecksums "
                        "ORDER BY FileID LIMIT 1"),
            QStringLiteral("blob 0123456789ABCDEF0123456789ABCDEF"));
  EXPECT_EQ(built.Value("SELECT StateValue FROM CatalogueState"), QStringLiteral("1500000000"));
}

// A source line of one book by one author, for the tests of display texts (the page's address
// can give the title its article).
QByteArray TitledSourceLine(qint64 id, const QString& title, const QString& first,
                            const QString& last, const QString& url) {
  FixtureSourceBook book;
  book.Id = id;
  book.Title = title;
  // A single author, given as first and last name, which the catalogue shows the other way round,
  // as in "Dickens, Charles."
  book.Authors = {{first, last}};
  book.Url = url;
  // Derived from the id, for example "book_10", so that books made to share a title and page still
  // differ in their archive item.
  book.ArchiveId = QStringLiteral("book_%1").arg(id);
  return CatalogueSourceLine(book);
}

// Each book's download folder is named after its display text, so no two books may share one:
// a later book whose text is taken (in any letter case) gets the smallest free " (version N)",
// added to the raw title so that a moved article stays last.
TEST_F(CatalogueFormatTest, RepeatedTitlesGetVersions) {
  // The books share one page address on purpose: its "a-christmas-carol" supplies the article that
  // the display text carries at the end, as ", A".
  const auto line = [](qint64 id, const QString& title, const QString& last) {
    return TitledSourceLine(
        id, title, QStringLiteral("Charles"), last,
        QStringLiteral("https://librivox.org/a-christmas-carol-by-charles-dickens/"));
  };
  const QString carol = QStringLiteral("Christmas Carol");
  const QString dickens = QStringLiteral("Dickens");
  const QString path = m_sandbox.Path(QStringLiteral("versions.dat"));
  // Book 10 keeps its title and 11 becomes version 2. Book 12's raw title then gives the same text
  // as 11, so it gets a version of its own after the one it already has. Book 13 matches 10
  // despite its capitals and finds version 2 taken by 11, so it becomes version 3. Book 14 has
  // another author, so its text is free.
  const CatalogueBuildStats stats =
      BuildCatalogueFromLines({line(10, carol, dickens), line(11, carol, dickens),
                               line(12, QStringLiteral("Christmas Carol (version 2)"), dickens),
                               line(13, QStringLiteral("CHRISTMAS CAROL"), dickens),
                               line(14, carol, QStringLiteral("Darwin"))},
                              path);
  EXPECT_EQ(stats.Books, 5);
  EXPECT_EQ(stats.RetitledBooks, 3);
  const Inspector db(path);
  EXPECT_EQ(
      db.Rows("SELECT AbookID || ' ' || AbookTitle FROM Abooks ORDER BY AbookID"),
      QStringList({
          QStringLiteral("10 Dickens, Charles. \"Christmas Carol, A\""),
          QStringLiteral("11 Dickens, Charles. \"Christmas Carol (version 2), A\""),
          QStringLiteral("12 Dickens, Charles. \"Christmas Carol (version 2) (version 2), A\""),
          QStringLiteral("13 Dickens, Charles. \"CHRISTMAS CAROL (version 3), A\""),
          QStringLiteral("14 Darwin, Charles. \"Christmas Carol, A\""),
      }));
}

// Titles longer than a folder name: the version must show in the folder's name too, and the
// build ends even where no version can (an author's name filling the whole name).
TEST_F(CatalogueFormatTest, RepeatedLongTitlesGetVersionsThatShowInTheirFolders) {
  // The address holds nothing but the id after "long-", so no article is added and a version
  // stands directly before the closing quote.
  const auto line = [](qint64 id, const QString& title, const QString& last) {
    return TitledSourceLine(id, title, QStringLiteral("Ann"), last,
                            QStringLiteral("https://librivox.org/long-%1/").arg(id));
  };
  const QString longTitle = QString(300, QLatin1Char('x'));
  // In UTF-8 this title takes 400 bytes for 200 characters, so it exceeds a limit counted in bytes
  // although its character count looks modest.
  const QString accented = QString(200, QChar(0x00e9));  // two bytes each
  const QString longName = QString(300, QLatin1Char('n'));
  const QString path = m_sandbox.Path(QStringLiteral("long.dat"));
  const CatalogueBuildStats stats = BuildCatalogueFromLines(
      {line(20, longTitle, QStringLiteral("Short")), line(21, longTitle, QStringLiteral("Short")),
       line(22, longTitle, QStringLiteral("Short")), line(23, accented, QStringLiteral("Short")),
       line(24, accented, QStringLiteral("Short")), line(25, QStringLiteral("T"), longName),
       line(26, QStringLiteral("T"), longName)},
      path);
  EXPECT_EQ(stats.Books, 7);
  // Books 20, 23 and 25 are the first with their texts. The checks below show versions for 21, 22
  // and 24, which leaves 26 as the fourth, counted even though its folder name has no room for a
  // version.
  EXPECT_EQ(stats.RetitledBooks, 4);
  // Books 25 and 26 are left out because their author's name fills the folder name, so their
  // folders cannot be told apart. Sorting by id puts book 20 at index 0 and book 24 at index 4.
  const QStringList titles =
      Inspector(path).Rows("SELECT AbookTitle FROM Abooks WHERE AbookID < 25 ORDER BY AbookID");
  // Fatal, because the indexes used below would be out of range in a shorter list.
  ASSERT_EQ(titles.size(), 5);
  QSet<QString> folders;
  // Distinct titles are not enough: two long texts can differ in a part that a folder name cuts
  // off. The set holds the keys of the folder names, so two books sharing a folder would leave
  // fewer than five.
  for (const QString& title : titles) folders.insert(AbookTitleRegister::FolderKey(title));
  EXPECT_EQ(folders.size(), 5) << titles.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(titles[1].endsWith(QStringLiteral(" (version 2)\""))) << titles[1].toStdString();
  EXPECT_TRUE(titles[2].endsWith(QStringLiteral(" (version 3)\""))) << titles[2].toStdString();
  EXPECT_TRUE(titles[4].endsWith(QStringLiteral(" (version 2)\""))) << titles[4].toStdString();
}

// The catalogue the build made from the LibriVox catalogue source.
class BuiltInCatalogueTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so a build without the catalogue reports
  // these tests as skipped and not as failed. Both the database and its compressed stream have to
  // be there.
  void SetUp() override {
    if (!QFile::exists(BuiltInCatalogueDatabase()) || !QFile::exists(BuiltInCatalogueStream()))
      GTEST_SKIP() << "the built-in catalogue was not built";
  }
};

TEST_F(BuiltInCatalogueTest, FileLevelSettings) {
  ExpectFileLevelSettings(BuiltInCatalogueDatabase());
}

TEST_F(BuiltInCatalogueTest, SchemaAndSearchTable) {
  const Inspector db(BuiltInCatalogueDatabase());
  ExpectSchemaAndFixedRows(db);
  // Names alone are compared, as the highest ids depend on the source the catalogue was built
  // from.
  EXPECT_EQ(
      db.Rows("SELECT name FROM sqlite_sequence ORDER BY name"),
      QStringList({QStringLiteral("Abooks"), QStringLiteral("Files"), QStringLiteral("Formats")}));
  // Equal values mean that no book id above the present maximum was given out and later deleted.
  EXPECT_EQ(db.Value("SELECT seq FROM sqlite_sequence WHERE name = 'Abooks'"),
            db.Value("SELECT max(AbookID) FROM Abooks"));
}

TEST_F(BuiltInCatalogueTest, ContentConventions) {
  const Inspector db(BuiltInCatalogueDatabase());
  // A lower bound, so the source may grow without a change here while a build that dropped much of
  // it still fails.
  EXPECT_GT(db.Value("SELECT count(*) FROM Abooks").toLongLong(), 9000);
  // Rows that break a convention, counted per convention in one pass over each table.
  EXPECT_EQ(db.Value("SELECT sum(AbookTitle NOT LIKE '%\"' OR AbookTitle GLOB '* ' "
                     "OR AbookTitle GLOB ' *') || ' title form, ' || "
                     "sum(AbookURL <> '' AND AbookURL NOT LIKE 'https://%') || ' pages' "
                     "FROM Abooks"),
            QStringLiteral("0 title form, 0 pages"));
  // The prefix is 29 characters long, so the item name starts at 30. The slash after it must be at
  // position 2 or later: 0 means there is none and 1 means an empty name. AND binds tighter than
  // OR in the extension check, so formats 1 and 2 require .mp3 and format 3 requires .ogg.
  EXPECT_EQ(db.Value("SELECT sum(substr(FileURI, 1, 29) <> 'https://archive.org/download/' "
                     "OR instr(substr(FileURI, 30), '/') < 2 OR instr(FileURI, ' ')) || "
                     "' addresses, ' || sum(FileFormatID NOT IN (1, 2, 3)) || ' formats, ' || "
                     "sum(FileFormatID IN (1, 2) AND substr(FileURI, -4) <> '.mp3' "
                     "OR FileFormatID = 3 AND substr(FileURI, -4) <> '.ogg') || ' names, ' || "
                     "sum(typeof(FileSize) <> 'integer' OR FileSize < 0) || ' sizes' FROM Files"),
            QStringLiteral("0 addresses, 0 formats, 0 names, 0 sizes"));
  // count(MD5) skips nulls, and a null adds 0 to the sum, so files without a checksum are allowed.
  // The two are equal when each checksum present is a 16-byte blob; for a blob, length counts
  // bytes.
  EXPECT_EQ(db.Value("SELECT count(MD5) > 600000 AND count(MD5) = sum(typeof(MD5) = 'blob' "
                     "AND length(MD5) = 16) FROM FileChecksums"),
            QStringLiteral("1"))
      << "every MD5 is stored as its 16 bytes";
  // The left join keeps a file without a matching book and gives it a null AbookID. The REFERENCES
  // clause alone does not rule this out, because SQLite enforces it just on connections that turn
  // foreign keys on.
  EXPECT_EQ(db.Value("SELECT count(*) FROM Files LEFT JOIN Abooks ON FileAbookID = AbookID "
                     "WHERE AbookID IS NULL"),
            QStringLiteral("0"))
      << "every file belongs to a book";
  EXPECT_EQ(db.Value("SELECT AbookTitle FROM Abooks WHERE AbookID = 47"),
            QStringLiteral("Dumas, Alexandre. \"Count of Monte Cristo, The\""));
  // Book folders are named after the titles: no two books may share one, in any letter case.
  QSet<QString> titles;
  QStringList repeated;
  for (const QString& title : db.Rows("SELECT AbookTitle FROM Abooks ORDER BY AbookID")) {
    // Folding is done here and not in SQL because SQLite's own case-insensitive comparison covers
    // ASCII letters alone, while titles can hold accented or other letters.
    const QString folded = title.toCaseFolded();
    if (titles.contains(folded)) repeated.append(title);
    titles.insert(folded);
  }
  // Comparing with an empty list, not a count, makes a failure print the titles concerned.
  EXPECT_EQ(repeated, QStringList()) << "titles of more than one book";
  EXPECT_EQ(db.Value("SELECT AbookTitle FROM Abooks WHERE AbookID = 9691"),
            QStringLiteral("Tolstoy, Leo. \"Childhood (version 2)\""));
  // Checks the header alone; that a stream inflates back to its database is tested on the small
  // fixture in SameInputGivesSameBytes.
  const QByteArray stream = TestSandbox::ReadFile(BuiltInCatalogueStream());
  EXPECT_EQ(stream.left(2), QByteArray("\x78\xDA"));
}

}  // namespace
