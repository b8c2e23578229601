// The catalogue unit: the one connection to the catalogue database and the eight read
// operations the rest of the program uses. Every SQL statement of the program lives here.
//
// Threads: everything runs on the user-interface thread, which owns the connection.
// Errors: no operation catches anything; a failure of the engine raises ESQLiteException after
// the operation has released its cursor.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "catalogue/catalogue_version.h"
#include "catalogue/sqlite_wrap.h"

// Opens the process-wide connection on the file (creating a missing file, as the engine does).
// An open connection is closed first. Throws ESQLiteException when the file cannot be opened; the
// connection is then left closed.
void OpenCatalogueDatabase(const QString& path);
// Closes the connection and drops its queued parameters. Harmless when it is closed.
void CloseCatalogueDatabase();
bool IsCatalogueDatabaseOpen();
// The open connection. Throws ESQLiteException "Catalogue database is not open" when there is
// none (for example after a failed reopen).
TSQLiteDatabase& CatalogueDatabase();

// The db_version row as a 64-bit integer; -1 when the row is missing or is not an integer.
qint64 GetDBVersion();
qint64 GetBookCount();
qint64 GetFileCount();
// The summed file size of one book in one format, in bytes; 0 when it has no such files.
qint64 GetBookFormatSize(qint64 abookId, qint64 formatId);
// Reads the book's title and page URL; false (and both left as they were) when there is no book.
bool GetBookTitleAndURL(qint64 abookId, QString& title, QString& url);

// Given the cursor on its current row; returns true to go on, false to stop. It reads the row's
// columns by name and neither advances nor keeps the cursor.
using TRowCallback = std::function<bool(TSQLiteTable&)>;

// The full-text search: rows with AbookID and AbookTitle, in ascending AbookID order. The query
// text goes to the engine unchanged, as a bound parameter.
void SearchBooks(const QString& query, const TRowCallback& callback);
// Every book: rows with AbookID, AbookTitle and AbookURL, in ascending AbookID order.
void ListAllBooks(const TRowCallback& callback);
// The file URIs of one book in one format, in ascending FileID order; empty when there are none.
QStringList GetBookFileURIs(qint64 abookId, qint64 formatId);

// What the catalogue knows of one file for checking a download of it.
struct CatalogueFileCheck {
  QString URI;
  qint64 Size = 0;  // bytes; 0 when unknown
  QString MD5;      // 32 lower-case hexadecimal digits; empty when unknown
};
// The files of one book in one format with their sizes and MD5s, in ascending FileID order. A
// catalogue made before checksums were kept gives the sizes alone.
QList<CatalogueFileCheck> GetBookFileChecks(qint64 abookId, qint64 formatId);
// Keeps the size and MD5 the Internet Archive publishes now for the file at the address (in one
// book and format), after a download matched them where the catalogue's were older.
void UpdateFileChecksum(qint64 abookId, qint64 formatId, const QString& uri, qint64 size,
                        const QString& md5);
