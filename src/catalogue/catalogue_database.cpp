// The catalogue unit: the process-wide connection and the read operations on it.
#include "catalogue/catalogue_database.h"

#include <sqlite3.h>

#include <memory>

#include "catalogue/catalogue_schema.h"
#include "catalogue/file_checksum.h"
#include "catalogue/search_folded_table.h"

namespace {

std::unique_ptr<TSQLiteDatabase> g_catalogueDatabase;

// Runs the callback on every row until it asks to stop; the cursor goes with the caller's scope.
void ForEachRow(TSQLiteTable& table, const TRowCallback& callback) {
  while (!table.Eof()) {
    if (!callback(table)) break;
    table.Next();
  }
}

// Converts like the engine's own text-to-integer reading, but strictly: leading blanks and a
// sign are allowed, an empty value or trailing characters fail.
bool ParseVersion(const QString& text, qint64& value) {
  qsizetype i = 0;
  while (i < text.size() && (text.at(i) == u' ' || text.at(i) == u'\t' || text.at(i) == u'\n' ||
                             text.at(i) == u'\r' || text.at(i) == u'\v' || text.at(i) == u'\f'))
    ++i;
  bool ok = false;
  value = text.mid(i).toLongLong(&ok, 10);
  // toLongLong itself trims blanks on both sides; a trailing blank must fail.
  return ok && !text.isEmpty() && !text.back().isSpace();
}

// Opens a cursor on one of the two statements about one book in one format.
TSQLiteTable OpenBookFormatQuery(const QString& sql, qint64 abookId, qint64 formatId) {
  TSQLiteDatabase& db = CatalogueDatabase();
  db.ClearParams();
  db.AddParamInt(QStringLiteral(":AbookID"), abookId);
  db.AddParamInt(QStringLiteral(":FormatID"), formatId);
  return db.GetTable(sql);
}

// Connection settings, chosen by measuring the searches (bench/catalogue_bench.cpp). A search
// for a common word runs thousands of statements, and its pages (the full-text index, the
// search table's rows, the books) do not fit the engine's default 2 MiB page cache; 16 MiB holds
// them. The engine's memory statistics, which nothing here reads, cost a lock per allocation;
// they can only be switched off before the engine starts, so where it already runs they stay.
void ConfigureEngine() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

bool HasChecksumTable(TSQLiteDatabase& db) {
  db.ClearParams();
  TSQLiteTable table = db.GetTable(
      QStringLiteral("SELECT count(*) AS Found FROM sqlite_master WHERE type = 'table' AND "
                     "name = 'FileChecksums'"));
  return !table.Eof() && table.FieldAsInteger(QStringLiteral("Found")) > 0;
}

void ApplyConnectionSettings(TSQLiteDatabase& db) {
  try {
    db.Execute(QStringLiteral("PRAGMA cache_size = -16384"));
    // A catalogue refresh commits its books from another connection; a search that meets a
    // commit waits for it instead of failing.
    db.Execute(QStringLiteral("PRAGMA busy_timeout = 10000"));
  } catch (const ESQLiteException&) {
    // A damaged file: the first query reports it with its own statement.
  }
}

}  // namespace

void OpenCatalogueDatabase(const QString& path) {
  g_catalogueDatabase.reset();
  ConfigureEngine();
  auto db = std::make_unique<TSQLiteDatabase>(path);
  // Before the busy timeout is set: when another connection is writing, the folded index is
  // left for the next start rather than waiting for it.
  PrepareBookSearch(*db);
  ApplyConnectionSettings(*db);
  g_catalogueDatabase = std::move(db);
}

void CloseCatalogueDatabase() { g_catalogueDatabase.reset(); }

bool IsCatalogueDatabaseOpen() { return g_catalogueDatabase != nullptr; }

TSQLiteDatabase& CatalogueDatabase() {
  if (!g_catalogueDatabase)
    throw ESQLiteException(QStringLiteral("Catalogue database is not open"));
  return *g_catalogueDatabase;
}

qint64 GetDBVersion() {
  TSQLiteDatabase& db = CatalogueDatabase();
  db.ClearParams();
  db.AddParamText(QStringLiteral(":ParamName"), QStringLiteral("db_version"));
  TSQLiteTable table = db.GetTable(QStringLiteral(
      "SELECT GlobalParamValue FROM GlobalParams WHERE GlobalParamName = :ParamName"));
  if (table.Eof()) return -1;
  qint64 version = 0;
  if (!ParseVersion(table.FieldAsString(QStringLiteral("GlobalParamValue")), version)) return -1;
  return version;
}

qint64 GetBookCount() {
  TSQLiteDatabase& db = CatalogueDatabase();
  db.ClearParams();
  TSQLiteTable table = db.GetTable(QStringLiteral("SELECT count(AbookID) FROM Abooks"));
  return table.Eof() ? 0 : table.FieldAsInteger(QStringLiteral("count(AbookID)"));
}

qint64 GetFileCount() {
  TSQLiteDatabase& db = CatalogueDatabase();
  db.ClearParams();
  TSQLiteTable table = db.GetTable(QStringLiteral("SELECT count(FileID) FROM Files"));
  return table.Eof() ? 0 : table.FieldAsInteger(QStringLiteral("count(FileID)"));
}

qint64 GetBookFormatSize(qint64 abookId, qint64 formatId) {
  TSQLiteTable table = OpenBookFormatQuery(
      QStringLiteral("SELECT sum(FileSize) FROM Files WHERE (FileAbookID = :AbookID) AND "
                     "(FileFormatID = :FormatID)"),
      abookId, formatId);
  return table.Eof() ? 0 : table.FieldAsInteger(QStringLiteral("sum(FileSize)"));
}

bool GetBookTitleAndURL(qint64 abookId, QString& title, QString& url) {
  TSQLiteDatabase& db = CatalogueDatabase();
  db.ClearParams();
  db.AddParamInt(QStringLiteral(":AbookID"), abookId);
  TSQLiteTable table = db.GetTable(
      QStringLiteral("SELECT AbookTitle, AbookURL FROM Abooks WHERE AbookID = :AbookID"));
  if (table.Eof()) return false;
  QString foundTitle = table.FieldAsString(QStringLiteral("AbookTitle"));
  QString foundUrl = table.FieldAsString(QStringLiteral("AbookURL"));
  title = std::move(foundTitle);
  url = std::move(foundUrl);
  return true;
}

void SearchBooks(const QString& query, const TRowCallback& callback) {
  TSQLiteDatabase& db = CatalogueDatabase();
  db.ClearParams();
  db.AddParamText(QStringLiteral(":Query"), query);
  TSQLiteTable table =
      db.GetTable(QStringLiteral("SELECT * FROM SearchHelper WHERE AbookTitle MATCH :Query"));
  ForEachRow(table, callback);
}

void ListAllBooks(const TRowCallback& callback) {
  TSQLiteDatabase& db = CatalogueDatabase();
  db.ClearParams();
  TSQLiteTable table =
      db.GetTable(QStringLiteral("SELECT AbookID, AbookTitle, AbookURL FROM Abooks"));
  ForEachRow(table, callback);
}

QStringList GetBookFileURIs(qint64 abookId, qint64 formatId) {
  TSQLiteTable table = OpenBookFormatQuery(
      QStringLiteral("SELECT FileURI FROM Files WHERE (FileAbookID = :AbookID) AND "
                     "(FileFormatID = :FormatID)"),
      abookId, formatId);
  QStringList uris;
  while (!table.Eof()) {
    uris.append(table.FieldAsString(QStringLiteral("FileURI")));
    table.Next();
  }
  return uris;
}

QList<CatalogueFileCheck> GetBookFileChecks(qint64 abookId, qint64 formatId) {
  // The size marker of a few books (a floating-point 2^64) is no size.
  const QString size = QStringLiteral(
      "CASE WHEN typeof(FileSize) = 'integer' AND FileSize > 0 THEN FileSize ELSE 0 END");
  const bool checksums = HasChecksumTable(CatalogueDatabase());
  TSQLiteTable table = OpenBookFormatQuery(
      checksums ? QStringLiteral("SELECT FileURI, %1 AS Size, %2 AS MD5 "
                                 "FROM Files LEFT JOIN FileChecksums USING (FileID) "
                                 "WHERE (FileAbookID = :AbookID) AND (FileFormatID = :FormatID) "
                                 "ORDER BY FileID")
                      .arg(size, QLatin1String(kMd5DigitsColumn))
                : QStringLiteral("SELECT FileURI, %1 AS Size, '' AS MD5 FROM Files "
                                 "WHERE (FileAbookID = :AbookID) AND (FileFormatID = :FormatID) "
                                 "ORDER BY FileID")
                      .arg(size),
      abookId, formatId);
  QList<CatalogueFileCheck> files;
  for (; !table.Eof(); table.Next()) {
    files.append({table.FieldAsString(QStringLiteral("FileURI")),
                  table.FieldAsInteger(QStringLiteral("Size")),
                  NormalisedMd5(table.FieldAsString(QStringLiteral("MD5")))});
  }
  return files;
}

void UpdateFileChecksum(qint64 abookId, qint64 formatId, const QString& uri, qint64 size,
                        const QString& md5) {
  TSQLiteDatabase& db = CatalogueDatabase();
  for (const char* sql : kCatalogueExtraSchema) db.Execute(QString::fromLatin1(sql));
  const auto run = [&](const QString& sql) {
    db.ClearParams();
    db.AddParamInt(QStringLiteral(":AbookID"), abookId);
    db.AddParamInt(QStringLiteral(":FormatID"), formatId);
    db.AddParamText(QStringLiteral(":URI"), uri);
    db.AddParamInt(QStringLiteral(":Size"), size);
    // A size above 0 becomes the file's FileSize too; 0 or less, stored as it is, leaves it.
    AddChecksumParams(db, size, size > 0 ? size : 0, md5);
    TSQLiteTable done = db.GetTable(sql);
  };
  const QString file = QStringLiteral(
      "SELECT FileID FROM Files WHERE FileURI = :URI AND FileAbookID = :AbookID AND "
      "FileFormatID = :FormatID");
  if (size > 0)
    run(QStringLiteral("UPDATE Files SET FileSize = :Size WHERE FileID IN (%1)").arg(file));
  run(QStringLiteral("INSERT INTO FileChecksums (FileID, SourceSize, MD5) SELECT FileID, "
                     ":SourceSize, :MD5 FROM (%1) WHERE true ON CONFLICT (FileID) DO UPDATE SET "
                     "SourceSize = excluded.SourceSize, MD5 = excluded.MD5")
          .arg(file));
}
