// The catalogue schema and the statements that fill it.
#include "catalogue_writer.h"

#include <sqlite3.h>

#include <QFile>
#include <algorithm>

#include "catalogue/book_details.h"
#include "catalogue/catalogue_schema.h"
#include "catalogue/catalogue_source.h"
#include "catalogue/catalogue_version.h"
#include "catalogue/file_checksum.h"
#include "catalogue/search_folded_table.h"
#include "catalogue/sqlite_wrap.h"
#include "catalogue_build_error.h"

namespace {

// The schema, in the order the catalogue lists its tables; sqlite_sequence follows Abooks.
constexpr const char* kSchema[] = {
    "CREATE TABLE Abooks (AbookID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "AbookTitle CHAR(1000) NOT NULL, AbookURL CHAR(2048) NOT NULL)",
    "CREATE TABLE Formats (FormatID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "FormatName CHAR(100) NOT NULL)",
    "CREATE TABLE Files (FileID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
    "FileURI CHAR(2048) NOT NULL, FileSize INTEGER NOT NULL, "
    "FileAbookID INTEGER NOT NULL CONSTRAINT PK_FileAbookID REFERENCES Abooks, "
    "FileFormatID INTEGER NOT NULL CONSTRAINT PK_FileFormatID REFERENCES Formats)",
    "CREATE INDEX Idx_FileAbookID ON Files (FileAbookID)",
    "CREATE TABLE GlobalParams (GlobalParamName CHAR(255) NOT NULL PRIMARY KEY, "
    "GlobalParamValue CHAR(255) NOT NULL)",
    "CREATE VIRTUAL TABLE SearchHelper USING fts4(AbookID, AbookTitle)",
    "INSERT INTO Formats (FormatID, FormatName) VALUES (1, 'mp3@64kbps'), (2, 'mp3@128kbps'), "
    "(3, 'ogg vorbis')",
};

// The bytes live only in this function, while the statement runs later, so SQLITE_TRANSIENT makes
// SQLite take its own copy.
void BindText(sqlite3_stmt* statement, int index, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

}  // namespace

void CatalogueWriter::StatementDeleter::operator()(sqlite3_stmt* statement) const {
  sqlite3_finalize(statement);
}

// sqlite3_close refuses while a statement is still unfinalised, and the result is dropped here, so
// the statements have to be gone before this runs.
void CatalogueWriter::ConnectionDeleter::operator()(sqlite3* db) const { sqlite3_close(db); }

CatalogueWriter::CatalogueWriter(const QString& databasePath)
    : m_path(databasePath), m_currentUntil(kBuiltInSourceCurrentUntil) {
  // SQLite would open an existing file and keep its tables, and the CREATE TABLE statements would
  // then fail.
  QFile::remove(m_path);
  try {
    CreateSchema();
  } catch (...) {
    // A constructor that throws gets no destructor call, and the members are destroyed only after
    // this block. The handles are therefore released by hand first, so that the file is closed
    // when it is removed.
    m_insertBook.reset();
    m_insertFile.reset();
    m_insertChecksum.reset();
    m_insertPending.reset();
    m_connection.reset();
    QFile::remove(m_path);
    throw;
  }
}

void CatalogueWriter::CreateSchema() {
  const QByteArray path = m_path.toUtf8();
  const int rc =
      sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // SQLite usually hands back a handle even when opening fails. Owning it before the check gets it
  // closed, and Fail can still read the reason from it.
  m_connection.reset(m_db);
  if (rc != SQLITE_OK) Fail(QStringLiteral("cannot create the database"));
  // The file is thrown away on any failure, so nothing needs to survive a crash while building.
  Execute("PRAGMA page_size = 1024");
  // The page size and the encoding are fixed once the database has content, so these settings come
  // before the first table. The journal mode and synchronous settings have to precede BEGIN, as
  // neither can be changed inside a transaction.
  Execute("PRAGMA encoding = 'UTF-8'");
  Execute("PRAGMA auto_vacuum = NONE");
  Execute("PRAGMA journal_mode = MEMORY");
  Execute("PRAGMA synchronous = OFF");
  // A negative cache size counts KiB instead of pages: 65536 KiB is 64 MiB.
  Execute("PRAGMA cache_size = -65536");
  Execute("BEGIN");
  for (const char* sql : kSchema) Execute(sql);
  for (const char* sql : kCatalogueExtraSchema) Execute(sql);
  // Preparing checks the table names, so the schema has to exist by now.
  m_insertBook = Prepare("INSERT INTO Abooks (AbookID, AbookTitle, AbookURL) VALUES (?, ?, ?)");
  m_insertFile = Prepare(
      "INSERT INTO Files (FileURI, FileSize, FileAbookID, FileFormatID) VALUES (?, ?, ?, ?)");
  m_insertChecksum = Prepare(
      "INSERT INTO FileChecksums (FileID, SourceSize, MD5) VALUES (last_insert_rowid(), ?, ?)");
  m_insertPending =
      Prepare("INSERT INTO PendingBooks (AbookID, BookFacts, LastAsked) VALUES (?, ?, 0)");
}

CatalogueWriter::~CatalogueWriter() {
  m_insertBook.reset();
  m_insertFile.reset();
  m_insertChecksum.reset();
  m_insertPending.reset();
  m_connection.reset();
  if (!m_finished) QFile::remove(m_path);
}

// A repeated abookId breaks the primary key, and Step throws before any of that book's files are
// written.
void CatalogueWriter::AddBook(qint64 abookId, const QString& title, const QString& url,
                              const QList<CatalogueFileRow>& files) {
  sqlite3_stmt* book = m_insertBook.get();
  sqlite3_bind_int64(book, 1, abookId);
  BindText(book, 2, title);
  BindText(book, 3, url);
  Step(book);
  sqlite3_stmt* file = m_insertFile.get();
  for (const CatalogueFileRow& row : files) {
    BindText(file, 1, row.Uri);
    sqlite3_bind_int64(file, 2, row.Size);
    sqlite3_bind_int64(file, 3, abookId);
    sqlite3_bind_int(file, 4, row.FormatId);
    Step(file);
    // The checksum row takes its FileID from last_insert_rowid(), so it has to be stepped directly
    // after its file, with no other insert between them.
    sqlite3_stmt* checksum = m_insertChecksum.get();
    // Bindings survive sqlite3_reset. Without the explicit nulls, a file lacking a source size or
    // an MD5 would inherit the previous file's value.
    if (const std::optional<qint64> sourceSize = StoredSourceSize(row.SourceSize, row.Size))
      sqlite3_bind_int64(checksum, 1, *sourceSize);
    else
      sqlite3_bind_null(checksum, 1);
    const QByteArray md5 = Md5Bytes(row.Md5);
    if (md5.isEmpty())
      sqlite3_bind_null(checksum, 2);
    else
      sqlite3_bind_blob(checksum, 2, md5.constData(), int(md5.size()), SQLITE_TRANSIENT);
    Step(checksum);
  }
}

// Stores the book as a source line without its files; LastAsked starts at 0.
void CatalogueWriter::AddPendingBook(const CatalogueBookFacts& book) {
  CatalogueBookFacts facts = book;
  facts.Files.clear();
  sqlite3_stmt* pending = m_insertPending.get();
  sqlite3_bind_int64(pending, 1, book.Id);
  BindText(pending, 2, QString::fromUtf8(CatalogueSourceLine(facts)));
  Step(pending);
}

// Only queued: Finish writes the details through a second connection, which cannot write while
// this one's transaction is open.
void CatalogueWriter::AddBookDetails(const BookDetails& details) { m_details.append(details); }

// Keeps the maximum, so the order of calls does not matter and 0 changes nothing. Starting from
// 100, notes of 80 and 120 give 120.
void CatalogueWriter::NoteCatalogued(qint64 seconds) {
  m_currentUntil = std::max(m_currentUntil, seconds);
}

void CatalogueWriter::Finish() {
  // No book can be added from here on. The statements are finalised now because the sqlite3_close
  // below would fail with them open.
  m_insertBook.reset();
  m_insertFile.reset();
  m_insertChecksum.reset();
  m_insertPending.reset();
  const QByteArray version =
      "INSERT INTO GlobalParams (GlobalParamName, GlobalParamValue) "
      "VALUES ('db_version', '" +
      QByteArray::number(RequiredCatalogueVersion) + "')";
  Execute(version.constData());
  const QByteArray state =
      QByteArray("INSERT INTO CatalogueState (StateName, StateValue) VALUES ('") +
      kCurrentUntilState + "', '" + QByteArray::number(m_currentUntil) + "')";
  Execute(state.constData());
  // Rows enter the full-text table in key order, so its docids ascend with AbookID.
  Execute(
      "INSERT INTO SearchHelper (AbookID, AbookTitle) "
      "SELECT AbookID, AbookTitle FROM Abooks ORDER BY AbookID");
  // Inserting into the column named like the table is an FTS4 command; this one merges the index
  // into a single b-tree.
  Execute("INSERT INTO SearchHelper(SearchHelper) VALUES('optimize')");
  Execute(kSearchFoldedCreate);
  Execute(kSearchFoldedFill);
  Execute(kSearchFoldedOptimize);
  // The second connection sees the tables and can take the write lock only after this commit.
  Execute("COMMIT");
  // The facts go through the program's own writer, on a connection of its own.
  try {
    TSQLiteDatabase details(m_path);
    details.Execute(QStringLiteral("PRAGMA synchronous = OFF"));
    details.Execute(QStringLiteral("BEGIN"));
    for (const BookDetails& book : m_details) WriteBookDetails(details, book);
    details.Execute(QStringLiteral("COMMIT"));
  } catch (const ESQLiteException& error) {
    throw CatalogueBuildError(QStringLiteral("%1: cannot write the book details: %2")
                                  .arg(m_path, error.Message())
                                  .toStdString());
  }
  m_details.clear();
  // VACUUM cannot run inside a transaction, so it follows both commits.
  Execute("VACUUM");
  // Closed by hand because the deleter ignores the result. If this fails, m_connection still owns
  // the handle and the destructor removes the file.
  if (sqlite3_close(m_db) != SQLITE_OK) Fail(QStringLiteral("cannot close the database"));
  // Released without a call to the deleter, which would close the handle a second time.
  m_connection.release();
  m_db = nullptr;
  // Set last, so that an exception anywhere above leaves it false and the destructor deletes the
  // incomplete file.
  m_finished = true;
}

void CatalogueWriter::Execute(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
    // The message belongs to SQLite's allocator and is freed once copied into text; freeing null
    // does nothing.
    sqlite3_free(message);
    throw CatalogueBuildError(
        QStringLiteral("%1: %2 (%3)").arg(m_path, text, QString::fromUtf8(sql)).toStdString());
  }
}

CatalogueWriter::Statement CatalogueWriter::Prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    Fail(QStringLiteral("cannot prepare \"%1\"").arg(QString::fromUtf8(sql)));
  }
  return Statement(statement);
}

// Runs one insert. The reset comes before the check, so the statement is ready for its next row on
// either outcome; an INSERT returns no rows, so only SQLITE_DONE is success.
void CatalogueWriter::Step(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (rc != SQLITE_DONE) Fail(QStringLiteral("cannot insert a row"));
}

// sqlite3_open_v2 leaves the handle null only when it cannot allocate one, hence the fixed reason
// in that case.
void CatalogueWriter::Fail(const QString& what) {
  const QString reason =
      m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
  throw CatalogueBuildError(QStringLiteral("%1: %2: %3").arg(m_path, what, reason).toStdString());
}
